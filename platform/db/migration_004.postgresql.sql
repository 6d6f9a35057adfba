-- Migration 4, as released: never edited (db/README.md).
-- Who changed each day last and, for exported days, the branch they came from; and how a
-- periodicity places a delivery that falls on a purchase holiday: 'P' the next working day (as
-- before, so existing periodicities keep it), 'A' the previous one, 'D' dropped. The same text
-- on both engines; existing days keep nulls.

ALTER TABLE CALECOMP ADD COLUMN CDOPERULTALT varchar(10) NULL;
ALTER TABLE CALECOMP ADD COLUMN DTULTALT timestamp NULL;
ALTER TABLE CALECOMP ADD COLUMN CDFILIORIG varchar(4) NULL;
ALTER TABLE PERIENTR ADD COLUMN IDREGRAFERI char(1) NOT NULL DEFAULT 'P'
    CHECK (IDREGRAFERI IN ('P', 'A', 'D'));
