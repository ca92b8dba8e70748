-- Indexes for the reads of a big shop, kept apart from the numbered scripts so
-- that a file keeps its schema version; each is made when missing at every
-- open. Every statement stays CREATE INDEX IF NOT EXISTS.

-- The movement report's sale movements of the last 60 days, read from the index alone.
CREATE INDEX IF NOT EXISTS ix_mov_kind_created ON stock_movements(kind, created_at, product_id, qty);
-- The controlled register's movements and opening balances per product, and
-- a product's sales of the last 30 days.
CREATE INDEX IF NOT EXISTS ix_mov_product_qty ON stock_movements(product_id, created_at, qty, kind);
-- The controlled medicines, which the controlled register starts from,
-- without reading every medicine's row.
CREATE INDEX IF NOT EXISTS ix_pharma_controlled ON pharma_products(product_id, strength)
  WHERE controlled_schedule IS NOT NULL AND controlled_schedule <> '';
-- Each product's units of one base unit with their price, read from the
-- index alone by the stock valuation.
CREATE INDEX IF NOT EXISTS ix_units_base ON product_units(product_id, factor, price) WHERE factor = 1;
-- The refill rule's sales against a prescription.
CREATE INDEX IF NOT EXISTS ix_sales_prescription ON sales(prescription_id) WHERE prescription_id IS NOT NULL;
-- A purchase's lines: the purchase list's amounts and the dashboard's orders due.
CREATE INDEX IF NOT EXISTS ix_purchase_lines_purchase ON purchase_lines(purchase_id, qty_ordered, unit_cost);
-- The purchase list in its order (orders, then drafts, then the rest, each
-- newest first) with the columns its filters test, so the list reads the
-- index until its page is full instead of ordering every purchase.
CREATE INDEX IF NOT EXISTS ix_purchases_list ON purchases(
  (CASE status WHEN 'ordered' THEN 0 WHEN 'draft' THEN 1 ELSE 2 END), created_at DESC,
  status, supplier_id, number, supplier_invoice_no);

-- Customers and prescriptions.
-- Each customer's latest bill from the index alone: the customer search's
-- index reads them all at its first use, and one again after each bill.
CREATE INDEX IF NOT EXISTS ix_sales_customer_created ON sales(customer_id, created_at);
-- A customer's prescriptions: the refill check of the customer page and list,
-- and the prescriptions of one customer.
CREATE INDEX IF NOT EXISTS ix_rx_customer ON prescriptions(customer_id);
-- A prescription's lines: the lines and longest course of listed prescriptions.
CREATE INDEX IF NOT EXISTS ix_rx_lines_rx ON prescription_lines(prescription_id);
-- The prescriptions holding a product, for the prescription search by product name.
CREATE INDEX IF NOT EXISTS ix_rx_lines_product ON prescription_lines(product_id);
-- The prescription list's order, newest written first.
CREATE INDEX IF NOT EXISTS ix_rx_written ON prescriptions(date_written DESC, created_at DESC);

-- The lines that hold serials, for the bill search's serial test: a bill
-- without any is one look-up that finds nothing instead of reading its lines.
CREATE INDEX IF NOT EXISTS ix_sale_lines_serials ON sale_lines(sale_id, serials) WHERE serials IS NOT NULL;
