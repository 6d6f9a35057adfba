-- The purchase calendar schema as of its latest migration, for an administrator who
-- builds a database by hand (sqlite3 FILE < db/schema.sqlite.sql). It gives the same tables
-- and columns as the migrations (tests/db/published_schema_test.cpp checks); the
-- SCHEMA_VERSION rows at the end tell 'cmpserver init' which migrations it holds.
--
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
    -- Migration 11: the lead time in working days before a delivery; 0 for none.
    QTDIASANTEC integer     NOT NULL DEFAULT 0 CHECK (QTDIASANTEC BETWEEN 0 AND 99),
    -- Migration 4: a delivery on a purchase holiday goes to the next ('P') or the previous
    -- ('A') working day, or is dropped ('D').
    -- Migration 12: or to the nearer of the two ('C'), the later one when both are as near.
    IDREGRAFERI char(1)     NOT NULL DEFAULT 'P' CHECK (IDREGRAFERI IN ('P', 'A', 'D', 'C')),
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

CREATE TABLE OPERADOR (
    CDOPERADOR  varchar(10)  NOT NULL,
    NMOPERADOR  varchar(40)  NOT NULL,
    DSSENHA     varchar(255) NULL,
    IDATIVO     char(1)      NOT NULL DEFAULT 'S',
    -- Migration 3: the credential generation that sign-in tokens carry.
    NRGERACAO   integer      NOT NULL DEFAULT 0,
    PRIMARY KEY (CDOPERADOR)
);

-- Migration 3: a new password, or the operator no longer active, ends earlier tokens.
CREATE TRIGGER OPERADOR_NRGERACAO AFTER UPDATE OF DSSENHA, IDATIVO ON OPERADOR
FOR EACH ROW WHEN NEW.DSSENHA IS NOT OLD.DSSENHA
    OR (OLD.IDATIVO = 'S' AND NEW.IDATIVO <> 'S')
BEGIN
    UPDATE OPERADOR SET NRGERACAO = OLD.NRGERACAO + 1
    WHERE CDOPERADOR = NEW.CDOPERADOR;
END;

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

-- Migration 5: the change history of the calendars.
CREATE TABLE CALEHIST (
    NRLOTE integer NOT NULL PRIMARY KEY,
    CDOPERADOR varchar(10) NOT NULL,
    DTHRALTER varchar(20) NOT NULL,
    NMMETODO varchar(30) NOT NULL,
    DSARGUMENTOS text NOT NULL,
    NRLOTEDESF integer NULL REFERENCES CALEHIST (NRLOTE)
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
    CDFILIORIGANT varchar(4) NULL,
    CDFILIORIGNOV varchar(4) NULL,
    PRIMARY KEY (NRLOTE, CDFILIAL, CDPERIENTR, DTENTREGA)
);
CREATE INDEX CALEHISTDIA_DIA
    ON CALEHISTDIA (CDFILIAL, CDPERIENTR, DTENTREGA, NRLOTE);

-- Migration 6: the keys of the calendar feeds (only their hashes).
CREATE TABLE FEEDKEY (
    IDFEEDKEY integer NOT NULL,
    CDOPERADOR varchar(10) NOT NULL,
    DSHASHCHAVE varchar(64) NOT NULL,
    DTCRIACAO varchar(20) NOT NULL,
    PRIMARY KEY (IDFEEDKEY),
    UNIQUE (DSHASHCHAVE),
    FOREIGN KEY (CDOPERADOR) REFERENCES OPERADOR (CDOPERADOR) ON DELETE CASCADE
);

-- Migration 8: the history's reads as it grows.
CREATE INDEX CALEHIST_DESF ON CALEHIST (NRLOTEDESF);

-- Migration 9: the keys of changing calls, answered once.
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

-- Migration 10: the service keys of programs, kept as hashes like the feed keys.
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

-- Migration 13: notices of changes, a PostgreSQL matter: nothing here.

-- The migrations this file holds; a new migration adds its row here.
CREATE TABLE SCHEMA_VERSION (
    NRVERSAO integer NOT NULL,
    DSVERSAO varchar(100) NOT NULL,
    PRIMARY KEY (NRVERSAO)
);
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (1, 'Purchase calendar tables');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (2, 'Calendar version per branch');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (3, 'Credential generation per operator');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (4, 'Day changes and holiday rule');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (5, 'Change history of the calendars');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (6, 'Calendar feed keys');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (7, 'Origin branch in the change history');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (8, 'Indexes of the change history');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (9, 'Keys of changing calls');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (10, 'Service keys');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (11, 'Lead time of the periodicities');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (12, 'Closest working day holiday rule');
INSERT INTO SCHEMA_VERSION (NRVERSAO, DSVERSAO) VALUES (13, 'Notices of changes');
