-- Migration 10, as released: never edited (db/README.md).
-- Keys of the programs that call the server in an operator's name: like the feed keys, only
-- a hash of each is kept; a key has a name, for the administrator, and the time of its last
-- use (recorded at most hourly).
-- An integer primary key is SQLite's row id: numbered on insert.

CREATE TABLE APIKEY (
    IDAPIKEY integer NOT NULL,
    CDOPERADOR varchar(10) NOT NULL,
    NMCHAVE varchar(40) NOT NULL,
    DSHASHCHAVE varchar(64) NOT NULL,
    DTCRIACAO varchar(20) NOT NULL,
    DTULTUSO varchar(20) NULL,
    PRIMARY KEY (IDAPIKEY),
    UNIQUE (DSHASHCHAVE),
    FOREIGN KEY (CDOPERADOR) REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE
);
