-- Migration 11, as released: never edited (db/README.md).
-- A periodicity's lead time: how many working days of the branch before a delivery its order
-- must be placed; 0 (every existing periodicity) means it has none. The same text on both
-- engines.
ALTER TABLE PERIENTR ADD COLUMN QTDIASANTEC integer NOT NULL DEFAULT 0
    CHECK (QTDIASANTEC BETWEEN 0 AND 99);
