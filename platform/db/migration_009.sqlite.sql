-- Migration 9, as released: never edited (db/README.md).
-- The key a client gives a changing call, so that a call sent again after a failure between
-- client and server is answered from its record instead of running twice. Written in the
-- change's own transaction; kept for a day at least, then pruned by the time it was made.

CREATE TABLE CHAVECHAMADA (
    CDCHAVE varchar(64) NOT NULL,
    CDOPERADOR varchar(10) NOT NULL,
    NMMETODO varchar(30) NOT NULL,
    DSHASHARGS varchar(64) NOT NULL,
    DSRESPOSTA text NULL,
    DTHRCRIACAO varchar(20) NOT NULL,
    PRIMARY KEY (CDCHAVE)
);
CREATE INDEX CHAVECHAMADA_CRIACAO ON CHAVECHAMADA (DTHRCRIACAO);
