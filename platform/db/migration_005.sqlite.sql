-- Migration 5, as released: never edited (db/README.md).
-- The change history: one CALEHIST row per changing call (who, when, which method with its
-- arguments, and the batch it undoes when it is an undo), the series it touched with its
-- counts, and in CALEHISTDIA only the days whose row differs, as they were before (ANT) and
-- after (NOV); a null IDORIGEM means no row on that side. The time is UTC text on both
-- engines, "YYYY-MM-DDTHH:MM:SSZ".
-- An integer primary key is SQLite's row id: numbered on insert; a day is checked to be a
-- real one.

CREATE TABLE CALEHIST (
    NRLOTE integer NOT NULL,
    CDOPERADOR varchar(10) NOT NULL,
    DTHRALTER varchar(20) NOT NULL,
    NMMETODO varchar(30) NOT NULL,
    DSARGUMENTOS text NOT NULL,
    NRLOTEDESF integer NULL REFERENCES CALEHIST (NRLOTE),
    PRIMARY KEY (NRLOTE)
);
CREATE TABLE CALEHISTSERIE (
    NRLOTE integer NOT NULL REFERENCES CALEHIST (NRLOTE),
    CDFILIAL varchar(4) NOT NULL,
    CDPERIENTR varchar(2) NOT NULL,
    QTINCL integer NOT NULL DEFAULT 0,
    QTEXCL integer NOT NULL DEFAULT 0,
    PRIMARY KEY (NRLOTE, CDFILIAL, CDPERIENTR)
);
CREATE INDEX CALEHISTSERIE_SERIE ON CALEHISTSERIE (CDFILIAL, CDPERIENTR, NRLOTE);
CREATE TABLE CALEHISTDIA (
    NRLOTE integer NOT NULL REFERENCES CALEHIST (NRLOTE),
    CDFILIAL varchar(4) NOT NULL,
    CDPERIENTR varchar(2) NOT NULL,
    DTENTREGA date NOT NULL CHECK (date(DTENTREGA, '+0 days') IS DTENTREGA),
    IDORIGEMANT char(1) NULL,
    DTORIGEMANT date NULL,
    IDORIGEMNOV char(1) NULL,
    DTORIGEMNOV date NULL,
    PRIMARY KEY (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA)
);
CREATE INDEX CALEHISTDIA_DIA
    ON CALEHISTDIA (CDFILIAL, CDPERIENTR, DTENTREGA, NRLOTE);
