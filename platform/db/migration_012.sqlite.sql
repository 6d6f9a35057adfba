-- Migration 12, as released: never edited (db/README.md).
-- A fourth holiday rule, 'C': a delivery on a purchase holiday goes to the nearer of the next
-- and the previous working day, the later one when both are as near.
-- SQLite cannot change a CHECK in place, so the column is made again with the new check: its
-- values are copied into a new column, the old one is dropped (SQLite rewrites the table, its
-- rows, keys, indexes, triggers and the foreign keys to it untouched) and the new one takes
-- its name. Whatever other columns the table has by then are kept as they are. The same is
-- done on PostgreSQL, so that both engines list the table's columns in the same order.

ALTER TABLE PERIENTR ADD COLUMN IDREGRAFERI_NOVA char(1) NOT NULL DEFAULT 'P'
    CHECK (IDREGRAFERI_NOVA IN ('P', 'A', 'D', 'C'));
UPDATE PERIENTR SET IDREGRAFERI_NOVA = IDREGRAFERI;
ALTER TABLE PERIENTR DROP COLUMN IDREGRAFERI;
ALTER TABLE PERIENTR RENAME COLUMN IDREGRAFERI_NOVA TO IDREGRAFERI;
