-- Purchase calendar schema, SQLite. Dates are text 'YYYY-MM-DD'; the checks keep anything
-- else out, so that comparisons and ordering by text stay comparisons by day ('+0 days'
-- makes SQLite normalise, so that an impossible day such as 2024-02-30 differs from itself).

CREATE TABLE FILIAL (
    CDFILIAL    varchar(4)  NOT NULL,
    NMFILIAL    varchar(30) NOT NULL,
    IDCNTRRESC  char(1)     NOT NULL DEFAULT 'N',
    DTPROC      date        NOT NULL CHECK (date(DTPROC, '+0 days') IS DTPROC),
    PRIMARY KEY (CDFILIAL)
);

CREATE TABLE PERIENTR (
    CDPERIENTR  varchar(2)  NOT NULL,
    NMPERIENTR  varchar(40) NOT NULL,
    IDDIANUTIL  char(1)     NOT NULL DEFAULT 'N',
    IDTIPODIA   char(1)     NOT NULL,
    PRIMARY KEY (CDPERIENTR)
);

CREATE TABLE DIASENTR (
    CDPERIENTR  varchar(2)  NOT NULL REFERENCES PERIENTR (CDPERIENTR),
    NRDIAENTR   integer     NOT NULL,
    NRINTERVALO integer     NOT NULL DEFAULT 1,
    PRIMARY KEY (CDPERIENTR, NRDIAENTR)
);

CREATE TABLE FERICOMP (
    CDFILIAL    varchar(4)  NOT NULL REFERENCES FILIAL (CDFILIAL),
    DTFERICOMP  date        NOT NULL CHECK (date(DTFERICOMP, '+0 days') IS DTFERICOMP),
    PRIMARY KEY (CDFILIAL, DTFERICOMP)
);

CREATE TABLE PARAMGERAL (
    IDRESTRFILIOPER char(1) NOT NULL DEFAULT 'N'
);

-- Migration 3 (platform/db/schema.cpp) adds NRGERACAO integer NOT NULL DEFAULT 0, the
-- credential generation that sign-in tokens carry, and the trigger that bumps it.
CREATE TABLE OPERADOR (
    CDOPERADOR  varchar(10)  NOT NULL,
    NMOPERADOR  varchar(40)  NOT NULL,
    DSSENHA     varchar(255) NULL,
    IDATIVO     char(1)      NOT NULL DEFAULT 'S',
    PRIMARY KEY (CDOPERADOR)
);

CREATE TABLE FILIOPER (
    CDFILIAL    varchar(4)  NOT NULL REFERENCES FILIAL (CDFILIAL),
    CDOPERADOR  varchar(10) NOT NULL REFERENCES OPERADOR (CDOPERADOR),
    PRIMARY KEY (CDFILIAL, CDOPERADOR)
);

CREATE TABLE GRUPFILI (
    CDGRUPFILI  varchar(10) NOT NULL,
    NMGRUPFILI  varchar(40) NOT NULL,
    PRIMARY KEY (CDGRUPFILI)
);

CREATE TABLE FILIGRUPFILI (
    CDGRUPFILI  varchar(10) NOT NULL REFERENCES GRUPFILI (CDGRUPFILI),
    CDFILIAL    varchar(4)  NOT NULL REFERENCES FILIAL (CDFILIAL),
    PRIMARY KEY (CDGRUPFILI, CDFILIAL)
);

CREATE TABLE CALECOMP (
    CDFILIAL     varchar(4) NOT NULL REFERENCES FILIAL (CDFILIAL),
    CDPERIENTR   varchar(2) NOT NULL REFERENCES PERIENTR (CDPERIENTR),
    DTENTREGA    date       NOT NULL CHECK (date(DTENTREGA, '+0 days') IS DTENTREGA),
    DTANTPROXENT date       NULL CHECK (date(DTANTPROXENT, '+0 days') IS DTANTPROXENT),
    IDORIGEM     char(1)    NOT NULL DEFAULT 'M',
    DTORIGEM     date       NULL CHECK (date(DTORIGEM, '+0 days') IS DTORIGEM),
    PRIMARY KEY (CDFILIAL, CDPERIENTR, DTENTREGA)
);

-- The listing and export read a branch's days across periodicities by date.
CREATE INDEX CALECOMP_FILIAL_DATA ON CALECOMP (CDFILIAL, DTENTREGA);
