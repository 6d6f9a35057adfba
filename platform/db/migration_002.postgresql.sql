-- Migration 2, as released: never edited (db/README.md).
-- One row per branch whose version every change of the branch's calendar bumps: the row
-- lock that serializes writers of a branch, and the version a cache of answers checks. The
-- same text on both engines; branches inserted later get their row when first changed.

CREATE TABLE CALEVERS (
    CDFILIAL varchar(4) NOT NULL,
    NRVERSAO integer NOT NULL DEFAULT 0,
    PRIMARY KEY (CDFILIAL),
    FOREIGN KEY (CDFILIAL) REFERENCES FILIAL (CDFILIAL) ON DELETE CASCADE
);
INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL;
