-- Core schema: every table of the shop, its indexes, and the guards that keep
-- the two ledgers append-only.

CREATE TABLE settings (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE branches (
  id         TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  address    TEXT,
  phone      TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE roles (
  id          TEXT PRIMARY KEY,
  name        TEXT NOT NULL UNIQUE,
  is_system   INTEGER NOT NULL DEFAULT 0,
  permissions TEXT NOT NULL DEFAULT '{}',
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL
);

CREATE TABLE users (
  id         TEXT PRIMARY KEY,
  name       TEXT NOT NULL,
  role_id    TEXT NOT NULL REFERENCES roles(id),
  pin_hash   TEXT NOT NULL,
  active     INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE suppliers (
  id             TEXT PRIMARY KEY,
  name           TEXT NOT NULL,
  phone          TEXT,
  contact_person TEXT,
  address        TEXT,
  terms_days     INTEGER NOT NULL DEFAULT 0,
  notes          TEXT,
  active         INTEGER NOT NULL DEFAULT 1,
  created_at     TEXT NOT NULL,
  updated_at     TEXT NOT NULL
);

CREATE TABLE products (
  id               TEXT PRIMARY KEY,
  name             TEXT NOT NULL,
  manufacturer     TEXT,
  category         TEXT,
  barcode          TEXT,
  sku              TEXT,
  base_unit        TEXT NOT NULL DEFAULT 'Unit',
  default_unit     TEXT,
  min_stock        INTEGER NOT NULL DEFAULT 0,
  reorder_level    INTEGER NOT NULL DEFAULT 0,
  supplier_id      TEXT REFERENCES suppliers(id),
  rack             TEXT,
  max_discount_pct REAL NOT NULL DEFAULT 100,
  tax_pct          REAL NOT NULL DEFAULT 0,
  track_expiry     INTEGER NOT NULL DEFAULT 1,
  active           INTEGER NOT NULL DEFAULT 1,
  created_at       TEXT NOT NULL,
  updated_at       TEXT NOT NULL
);
CREATE UNIQUE INDEX ux_products_barcode ON products(barcode)
  WHERE barcode IS NOT NULL AND barcode <> '';
CREATE INDEX ix_products_name ON products(name COLLATE NOCASE);

CREATE TABLE product_units (
  id              TEXT PRIMARY KEY,
  product_id      TEXT NOT NULL REFERENCES products(id) ON DELETE CASCADE,
  name            TEXT NOT NULL,
  factor          INTEGER NOT NULL CHECK (factor > 0),
  price           INTEGER NOT NULL DEFAULT 0,
  wholesale_price INTEGER NOT NULL DEFAULT 0,
  barcode         TEXT,
  sort            INTEGER NOT NULL DEFAULT 0,
  UNIQUE (product_id, name)
);
CREATE INDEX ix_units_barcode ON product_units(barcode);

CREATE TABLE pharma_products (
  product_id          TEXT PRIMARY KEY REFERENCES products(id) ON DELETE CASCADE,
  generic             TEXT,
  strength            TEXT,
  dosage_form         TEXT,
  rx_required         INTEGER NOT NULL DEFAULT 0,
  controlled_schedule TEXT,
  allergy_class       TEXT,
  cold_chain          INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_pharma_generic ON pharma_products(generic COLLATE NOCASE);

CREATE TABLE batches (
  id            TEXT PRIMARY KEY,
  product_id    TEXT NOT NULL REFERENCES products(id),
  batch_no      TEXT NOT NULL,
  mfg_date      TEXT,
  exp_date      TEXT,
  cost_per_base REAL NOT NULL DEFAULT 0,
  qty_on_hand   INTEGER NOT NULL DEFAULT 0,
  created_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL,
  UNIQUE (product_id, batch_no)
);
CREATE INDEX ix_batches_product ON batches(product_id, exp_date);

CREATE TABLE stock_movements (
  id            TEXT PRIMARY KEY,
  product_id    TEXT NOT NULL REFERENCES products(id),
  batch_id      TEXT NOT NULL REFERENCES batches(id),
  qty           INTEGER NOT NULL,
  kind          TEXT NOT NULL,
  ref_type      TEXT,
  ref_id        TEXT,
  cost_per_base REAL NOT NULL DEFAULT 0,
  note          TEXT,
  user_id       TEXT,
  device_id     TEXT NOT NULL,
  created_at    TEXT NOT NULL
);
CREATE INDEX ix_mov_product ON stock_movements(product_id, created_at);
CREATE INDEX ix_mov_ref ON stock_movements(ref_type, ref_id);

CREATE TABLE customers (
  id             TEXT PRIMARY KEY,
  name           TEXT NOT NULL,
  phone          TEXT,
  allergies      TEXT,
  tags           TEXT NOT NULL DEFAULT '[]',
  credit_allowed INTEGER NOT NULL DEFAULT 0,
  price_tier     TEXT NOT NULL DEFAULT 'retail',
  notes          TEXT,
  active         INTEGER NOT NULL DEFAULT 1,
  created_at     TEXT NOT NULL,
  updated_at     TEXT NOT NULL
);
CREATE INDEX ix_customers_phone ON customers(phone);
CREATE INDEX ix_customers_name ON customers(name COLLATE NOCASE);

CREATE TABLE customer_ledger (
  id          TEXT PRIMARY KEY,
  customer_id TEXT NOT NULL REFERENCES customers(id),
  kind        TEXT NOT NULL,
  amount      INTEGER NOT NULL,
  ref_type    TEXT,
  ref_id      TEXT,
  note        TEXT,
  user_id     TEXT,
  created_at  TEXT NOT NULL
);
CREATE INDEX ix_cledger_customer ON customer_ledger(customer_id, created_at);

CREATE TABLE doctors (
  id              TEXT PRIMARY KEY,
  name            TEXT NOT NULL,
  specialty       TEXT,
  clinic          TEXT,
  registration_no TEXT,
  phone           TEXT,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL
);

CREATE TABLE prescriptions (
  id              TEXT PRIMARY KEY,
  number          TEXT NOT NULL UNIQUE,
  customer_id     TEXT NOT NULL REFERENCES customers(id),
  doctor_id       TEXT REFERENCES doctors(id),
  date_written    TEXT NOT NULL,
  refills_allowed INTEGER NOT NULL DEFAULT 0,
  refills_used    INTEGER NOT NULL DEFAULT 0,
  status          TEXT NOT NULL DEFAULT 'active',
  image_path      TEXT,
  notes           TEXT,
  created_by      TEXT,
  created_at      TEXT NOT NULL,
  updated_at      TEXT NOT NULL
);

CREATE TABLE prescription_lines (
  id              TEXT PRIMARY KEY,
  prescription_id TEXT NOT NULL REFERENCES prescriptions(id) ON DELETE CASCADE,
  product_id      TEXT NOT NULL REFERENCES products(id),
  dose            REAL NOT NULL DEFAULT 1,
  frequency       TEXT NOT NULL,
  days            INTEGER NOT NULL DEFAULT 1,
  qty_base        INTEGER NOT NULL DEFAULT 1,
  note            TEXT,
  sort            INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE shifts (
  id            TEXT PRIMARY KEY,
  user_id       TEXT NOT NULL REFERENCES users(id),
  device_id     TEXT NOT NULL,
  opened_at     TEXT NOT NULL,
  opening_cash  INTEGER NOT NULL DEFAULT 0,
  closed_at     TEXT,
  expected_cash INTEGER,
  counted_cash  INTEGER,
  notes         TEXT
);

CREATE TABLE sales (
  id              TEXT PRIMARY KEY,
  invoice_no      TEXT NOT NULL UNIQUE,
  customer_id     TEXT REFERENCES customers(id),
  user_id         TEXT NOT NULL REFERENCES users(id),
  shift_id        TEXT,
  device_id       TEXT NOT NULL,
  status          TEXT NOT NULL DEFAULT 'completed',
  subtotal        INTEGER NOT NULL,
  line_discount   INTEGER NOT NULL DEFAULT 0,
  bill_discount   INTEGER NOT NULL DEFAULT 0,
  rounding        INTEGER NOT NULL DEFAULT 0,
  total           INTEGER NOT NULL,
  cost_total      REAL NOT NULL DEFAULT 0,
  prescription_id TEXT REFERENCES prescriptions(id),
  rx_note         TEXT,
  approved_by     TEXT,
  created_at      TEXT NOT NULL
);
CREATE INDEX ix_sales_created ON sales(created_at);
CREATE INDEX ix_sales_customer ON sales(customer_id);

CREATE TABLE sale_lines (
  id            TEXT PRIMARY KEY,
  sale_id       TEXT NOT NULL REFERENCES sales(id),
  product_id    TEXT NOT NULL REFERENCES products(id),
  unit_name     TEXT NOT NULL,
  unit_factor   INTEGER NOT NULL,
  qty           INTEGER NOT NULL,
  unit_price    INTEGER NOT NULL,
  discount      INTEGER NOT NULL DEFAULT 0,
  total         INTEGER NOT NULL,
  cost          REAL NOT NULL DEFAULT 0,
  override_note TEXT,
  sort          INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX ix_sale_lines_sale ON sale_lines(sale_id);
CREATE INDEX ix_sale_lines_product ON sale_lines(product_id);

CREATE TABLE sale_line_batches (
  sale_line_id TEXT NOT NULL REFERENCES sale_lines(id),
  batch_id     TEXT NOT NULL REFERENCES batches(id),
  qty_base     INTEGER NOT NULL,
  PRIMARY KEY (sale_line_id, batch_id)
);

CREATE TABLE sale_payments (
  id        TEXT PRIMARY KEY,
  sale_id   TEXT NOT NULL REFERENCES sales(id),
  method    TEXT NOT NULL,
  amount    INTEGER NOT NULL,
  tendered  INTEGER,
  reference TEXT
);
CREATE INDEX ix_payments_sale ON sale_payments(sale_id);

CREATE TABLE sale_returns (
  id            TEXT PRIMARY KEY,
  return_no     TEXT NOT NULL UNIQUE,
  sale_id       TEXT NOT NULL REFERENCES sales(id),
  customer_id   TEXT REFERENCES customers(id),
  user_id       TEXT NOT NULL,
  reason        TEXT,
  refund_method TEXT NOT NULL,
  total         INTEGER NOT NULL,
  approved_by   TEXT,
  created_at    TEXT NOT NULL
);
CREATE INDEX ix_returns_sale ON sale_returns(sale_id);

CREATE TABLE sale_return_lines (
  id           TEXT PRIMARY KEY,
  return_id    TEXT NOT NULL REFERENCES sale_returns(id),
  sale_line_id TEXT NOT NULL REFERENCES sale_lines(id),
  product_id   TEXT NOT NULL,
  batch_id     TEXT NOT NULL,
  qty_base     INTEGER NOT NULL,
  amount       INTEGER NOT NULL
);

CREATE TABLE held_sales (
  id          TEXT PRIMARY KEY,
  label       TEXT NOT NULL,
  customer_id TEXT,
  payload     TEXT NOT NULL,
  user_id     TEXT,
  created_at  TEXT NOT NULL
);

CREATE TABLE purchases (
  id                  TEXT PRIMARY KEY,
  number              TEXT NOT NULL UNIQUE,
  supplier_id         TEXT NOT NULL REFERENCES suppliers(id),
  supplier_invoice_no TEXT,
  status              TEXT NOT NULL,
  order_date          TEXT,
  expected_date       TEXT,
  invoice_date        TEXT,
  received_at         TEXT,
  subtotal            INTEGER NOT NULL DEFAULT 0,
  discount            INTEGER NOT NULL DEFAULT 0,
  total               INTEGER NOT NULL DEFAULT 0,
  notes               TEXT,
  created_by          TEXT,
  created_at          TEXT NOT NULL,
  updated_at          TEXT NOT NULL
);
CREATE INDEX ix_purchases_supplier ON purchases(supplier_id);

CREATE TABLE purchase_lines (
  id           TEXT PRIMARY KEY,
  purchase_id  TEXT NOT NULL REFERENCES purchases(id) ON DELETE CASCADE,
  product_id   TEXT NOT NULL REFERENCES products(id),
  unit_name    TEXT NOT NULL,
  unit_factor  INTEGER NOT NULL,
  qty_ordered  INTEGER NOT NULL DEFAULT 0,
  qty_received INTEGER NOT NULL DEFAULT 0,
  bonus_qty    INTEGER NOT NULL DEFAULT 0,
  batch_no     TEXT,
  mfg_date     TEXT,
  exp_date     TEXT,
  unit_cost    INTEGER NOT NULL DEFAULT 0,
  sale_price   INTEGER,
  total        INTEGER NOT NULL DEFAULT 0,
  sort         INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE supplier_ledger (
  id          TEXT PRIMARY KEY,
  supplier_id TEXT NOT NULL REFERENCES suppliers(id),
  kind        TEXT NOT NULL,
  amount      INTEGER NOT NULL,
  ref_type    TEXT,
  ref_id      TEXT,
  due_date    TEXT,
  note        TEXT,
  user_id     TEXT,
  created_at  TEXT NOT NULL
);
CREATE INDEX ix_sledger_supplier ON supplier_ledger(supplier_id, created_at);

CREATE TABLE expenses (
  id          TEXT PRIMARY KEY,
  date        TEXT NOT NULL,
  category    TEXT NOT NULL,
  description TEXT,
  amount      INTEGER NOT NULL,
  paid_from   TEXT NOT NULL DEFAULT 'cash',
  shift_id    TEXT,
  user_id     TEXT,
  created_at  TEXT NOT NULL,
  updated_at  TEXT NOT NULL
);
CREATE INDEX ix_expenses_date ON expenses(date);

CREATE TABLE cash_movements (
  id         TEXT PRIMARY KEY,
  shift_id   TEXT,
  kind       TEXT NOT NULL,
  amount     INTEGER NOT NULL,
  ref_type   TEXT,
  ref_id     TEXT,
  note       TEXT,
  user_id    TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX ix_cash_shift ON cash_movements(shift_id);

CREATE TABLE audit_log (
  id         TEXT PRIMARY KEY,
  user_id    TEXT,
  user_name  TEXT,
  action     TEXT NOT NULL,
  entity     TEXT,
  entity_id  TEXT,
  summary    TEXT NOT NULL,
  details    TEXT,
  device_id  TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX ix_audit_created ON audit_log(created_at);

CREATE TABLE outbox (
  id         TEXT PRIMARY KEY,
  entity     TEXT NOT NULL,
  entity_id  TEXT NOT NULL,
  op         TEXT NOT NULL,
  payload    TEXT,
  created_at TEXT NOT NULL,
  synced_at  TEXT
);
CREATE INDEX ix_outbox_pending ON outbox(synced_at, created_at);

CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit log is append-only');
END;

CREATE TRIGGER audit_log_no_delete BEFORE DELETE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit log is append-only');
END;

CREATE TRIGGER movements_no_update BEFORE UPDATE ON stock_movements
BEGIN
  SELECT RAISE(ABORT, 'stock movements are append-only');
END;

CREATE TRIGGER movements_no_delete BEFORE DELETE ON stock_movements
BEGIN
  SELECT RAISE(ABORT, 'stock movements are append-only');
END;
