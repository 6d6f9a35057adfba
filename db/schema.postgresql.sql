-- The purchase calendar schema as of its latest migration, for an administrator who
-- builds a database by hand (psql -d DB -1 -f db/schema.postgresql.sql). It gives the same
-- tables and columns as the migrations (tests/db/published_schema_test.cpp checks); the
-- SCHEMA_VERSION rows at the end tell 'cmpserver init' which migrations it holds.
--
-- Purchase calendar schema, PostgreSQL. Same tables and columns as schema.sqlite.sql.

CREATE TABLE FILIAL (
    CDFILIAL    varchar(4)  NOT NULL,
    NMFILIAL    varchar(30) NOT NULL,
    IDCNTRRESC  char(1)     NOT NULL DEFAULT 'N',
    DTPROC      date        NOT NULL,
    PRIMARY KEY (CDFILIAL)
);

CREATE TABLE PERIENTR (
    CDPERIENTR  varchar(2)  NOT NULL,
    NMPERIENTR  varchar(40) NOT NULL,
    IDDIANUTIL  char(1)     NOT NULL DEFAULT 'N',
    IDTIPODIA   char(1)     NOT NULL,
    -- Migration 4: a delivery on a purchase holiday goes to the next ('P') or the previous
    -- ('A') working day, or is dropped ('D').
    IDREGRAFERI char(1)     NOT NULL DEFAULT 'P' CHECK (IDREGRAFERI IN ('P', 'A', 'D')),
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
    DTFERICOMP  date        NOT NULL,
    PRIMARY KEY (CDFILIAL, DTFERICOMP)
);

CREATE TABLE PARAMGERAL (
    IDRESTRFILIOPER char(1) NOT NULL DEFAULT 'N'
);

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
    DTENTREGA    date       NOT NULL,
    DTANTPROXENT date       NULL,
    IDORIGEM     char(1)    NOT NULL DEFAULT 'M',
    DTORIGEM     date       NULL,
    -- Migration 4: who changed the day last, when, and the branch an exported day came from.
    CDOPERULTALT varchar(10) NULL,
    DTULTALT     timestamp  NULL,
    CDFILIORIG   varchar(4) NULL,
    PRIMARY KEY (CDFILIAL, CDPERIENTR, DTENTREGA)
);

-- The listing and export read a branch's days across periodicities by date.
CREATE INDEX CALECOMP_FILIAL_DATA ON CALECOMP (CDFILIAL, DTENTREGA);

-- Migration 2: the calendar version per branch.
CREATE TABLE CALEVERS (
    CDFILIAL varchar(4) NOT NULL,
    NRVERSAO integer NOT NULL DEFAULT 0,
    PRIMARY KEY (CDFILIAL),
    FOREIGN KEY (CDFILIAL) REFERENCES FILIAL (CDFILIAL) ON DELETE CASCADE
);

-- The migrations this file holds; a new migration adds its row here.
CREATE TABLE SCHEMA_VERSION (
    NRVERSAO integer NOT NULL,
    DSVERSAO varchar(100) NOT NULL,
    PRIMARY KEY (NRVERSAO)
);
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (1, 'Purchase calendar tables');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (2, 'Calendar version per branch');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (4, 'Day changes and holiday rule');
