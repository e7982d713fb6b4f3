-- Brings a register made by an earlier schema.sql up to the current one; each step may run again.
-- Run by the register's owner role, as schema.sql is.

-- Claims of no card that the operator no longer wants reported at start.
ALTER TABLE CardClaims ADD COLUMN IF NOT EXISTS RETIRED varchar(32);
