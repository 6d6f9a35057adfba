-- Migration 6, as released: never edited (db/README.md).
-- Keys of the read-only calendar feeds: only a hash of each key is kept (the key itself is
-- shown once, when made); a key goes with its operator.
-- An integer primary key is SQLite's row id: numbered on insert.

CREATE TABLE FEEDKEY (
    IDFEEDKEY integer NOT NULL,
    CDOPERADOR varchar(10) NOT NULL,
    DSHASHCHAVE varchar(64) NOT NULL,
    DTCRIACAO varchar(20) NOT NULL,
    PRIMARY KEY (IDFEEDKEY),
    UNIQUE (DSHASHCHAVE),
    FOREIGN KEY (CDOPERADOR) REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE
);
