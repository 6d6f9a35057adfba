-- Migration 7, as released: never edited (db/README.md).
-- The branch an exported day came from, on both sides of a day's change, so that an undo
-- puts such a day back whole. Batches recorded before keep nulls.

ALTER TABLE CALEHISTDIA ADD COLUMN CDFILIORIGANT varchar(4) NULL;
ALTER TABLE CALEHISTDIA ADD COLUMN CDFILIORIGNOV varchar(4) NULL;
