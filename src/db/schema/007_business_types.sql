-- Business types beyond pharmacy: goods sold by weight, size and colour
-- variants, serial numbers and warranties.

ALTER TABLE products ADD COLUMN sold_by_weight INTEGER NOT NULL DEFAULT 0;
ALTER TABLE products ADD COLUMN variant_of TEXT;
ALTER TABLE products ADD COLUMN attributes TEXT;
ALTER TABLE products ADD COLUMN track_serial INTEGER NOT NULL DEFAULT 0;
ALTER TABLE products ADD COLUMN warranty_months INTEGER NOT NULL DEFAULT 0;
CREATE INDEX ix_products_variant ON products(variant_of);

ALTER TABLE sale_lines ADD COLUMN price_per INTEGER NOT NULL DEFAULT 1;
ALTER TABLE sale_lines ADD COLUMN serials TEXT;
