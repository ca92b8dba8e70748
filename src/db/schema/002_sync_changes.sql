-- Change tracking: every change of a synchronised table queues its key.

CREATE TABLE sync_changes (
  seq     INTEGER PRIMARY KEY AUTOINCREMENT,
  tbl     TEXT NOT NULL,
  row_key TEXT NOT NULL,
  op      TEXT NOT NULL
);
CREATE INDEX ix_sync_changes_tbl ON sync_changes(tbl, row_key);

-- The first upload queue is replaced by sync_changes.
DROP TABLE outbox;

CREATE TRIGGER sync_branches_ins AFTER INSERT ON branches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('branches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_branches_upd AFTER UPDATE ON branches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('branches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_branches_del AFTER DELETE ON branches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('branches', OLD.id, 'delete');
END;

CREATE TRIGGER sync_roles_ins AFTER INSERT ON roles
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('roles', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_roles_upd AFTER UPDATE ON roles
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('roles', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_roles_del AFTER DELETE ON roles
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('roles', OLD.id, 'delete');
END;

CREATE TRIGGER sync_users_ins AFTER INSERT ON users
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('users', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_users_upd AFTER UPDATE ON users
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('users', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_users_del AFTER DELETE ON users
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('users', OLD.id, 'delete');
END;

CREATE TRIGGER sync_suppliers_ins AFTER INSERT ON suppliers
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('suppliers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_suppliers_upd AFTER UPDATE ON suppliers
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('suppliers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_suppliers_del AFTER DELETE ON suppliers
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('suppliers', OLD.id, 'delete');
END;

CREATE TRIGGER sync_products_ins AFTER INSERT ON products
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_products_upd AFTER UPDATE ON products
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_products_del AFTER DELETE ON products
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', OLD.id, 'delete');
END;

CREATE TRIGGER sync_product_units_ins AFTER INSERT ON product_units
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('product_units', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_product_units_upd AFTER UPDATE ON product_units
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('product_units', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_product_units_del AFTER DELETE ON product_units
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('product_units', OLD.id, 'delete');
END;

CREATE TRIGGER sync_pharma_products_ins AFTER INSERT ON pharma_products
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('pharma_products', NEW.product_id, 'upsert');
END;

CREATE TRIGGER sync_pharma_products_upd AFTER UPDATE ON pharma_products
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('pharma_products', NEW.product_id, 'upsert');
END;

CREATE TRIGGER sync_pharma_products_del AFTER DELETE ON pharma_products
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('pharma_products', OLD.product_id, 'delete');
END;

CREATE TRIGGER sync_batches_ins AFTER INSERT ON batches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('batches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_batches_upd AFTER UPDATE ON batches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('batches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_batches_del AFTER DELETE ON batches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('batches', OLD.id, 'delete');
END;

CREATE TRIGGER sync_customers_ins AFTER INSERT ON customers
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customers_upd AFTER UPDATE ON customers
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customers_del AFTER DELETE ON customers
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customers', OLD.id, 'delete');
END;

CREATE TRIGGER sync_customer_ledger_ins AFTER INSERT ON customer_ledger
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customer_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customer_ledger_upd AFTER UPDATE ON customer_ledger
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customer_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customer_ledger_del AFTER DELETE ON customer_ledger
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customer_ledger', OLD.id, 'delete');
END;

CREATE TRIGGER sync_doctors_ins AFTER INSERT ON doctors
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('doctors', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_doctors_upd AFTER UPDATE ON doctors
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('doctors', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_doctors_del AFTER DELETE ON doctors
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('doctors', OLD.id, 'delete');
END;

CREATE TRIGGER sync_prescriptions_ins AFTER INSERT ON prescriptions
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescriptions', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescriptions_upd AFTER UPDATE ON prescriptions
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescriptions', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescriptions_del AFTER DELETE ON prescriptions
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescriptions', OLD.id, 'delete');
END;

CREATE TRIGGER sync_prescription_lines_ins AFTER INSERT ON prescription_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescription_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescription_lines_upd AFTER UPDATE ON prescription_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescription_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescription_lines_del AFTER DELETE ON prescription_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescription_lines', OLD.id, 'delete');
END;

CREATE TRIGGER sync_supplier_ledger_ins AFTER INSERT ON supplier_ledger
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('supplier_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_supplier_ledger_upd AFTER UPDATE ON supplier_ledger
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('supplier_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_supplier_ledger_del AFTER DELETE ON supplier_ledger
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('supplier_ledger', OLD.id, 'delete');
END;

CREATE TRIGGER sync_stock_movements_ins AFTER INSERT ON stock_movements
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('stock_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_stock_movements_upd AFTER UPDATE ON stock_movements
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('stock_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_stock_movements_del AFTER DELETE ON stock_movements
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('stock_movements', OLD.id, 'delete');
END;

CREATE TRIGGER sync_shifts_ins AFTER INSERT ON shifts
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('shifts', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_shifts_upd AFTER UPDATE ON shifts
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('shifts', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_shifts_del AFTER DELETE ON shifts
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('shifts', OLD.id, 'delete');
END;

CREATE TRIGGER sync_sales_ins AFTER INSERT ON sales
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sales', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sales_upd AFTER UPDATE ON sales
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sales', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sales_del AFTER DELETE ON sales
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sales', OLD.id, 'delete');
END;

CREATE TRIGGER sync_sale_lines_ins AFTER INSERT ON sale_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_lines_upd AFTER UPDATE ON sale_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_lines_del AFTER DELETE ON sale_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_lines', OLD.id, 'delete');
END;

CREATE TRIGGER sync_sale_line_batches_ins AFTER INSERT ON sale_line_batches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_line_batches', NEW.sale_line_id || '|' || NEW.batch_id, 'upsert');
END;

CREATE TRIGGER sync_sale_line_batches_upd AFTER UPDATE ON sale_line_batches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_line_batches', NEW.sale_line_id || '|' || NEW.batch_id, 'upsert');
END;

CREATE TRIGGER sync_sale_line_batches_del AFTER DELETE ON sale_line_batches
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_line_batches', OLD.sale_line_id || '|' || OLD.batch_id, 'delete');
END;

CREATE TRIGGER sync_sale_payments_ins AFTER INSERT ON sale_payments
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_payments', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_payments_upd AFTER UPDATE ON sale_payments
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_payments', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_payments_del AFTER DELETE ON sale_payments
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_payments', OLD.id, 'delete');
END;

CREATE TRIGGER sync_sale_returns_ins AFTER INSERT ON sale_returns
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_returns', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_returns_upd AFTER UPDATE ON sale_returns
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_returns', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_returns_del AFTER DELETE ON sale_returns
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_returns', OLD.id, 'delete');
END;

CREATE TRIGGER sync_sale_return_lines_ins AFTER INSERT ON sale_return_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_return_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_return_lines_upd AFTER UPDATE ON sale_return_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_return_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_return_lines_del AFTER DELETE ON sale_return_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_return_lines', OLD.id, 'delete');
END;

CREATE TRIGGER sync_purchases_ins AFTER INSERT ON purchases
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchases', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchases_upd AFTER UPDATE ON purchases
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchases', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchases_del AFTER DELETE ON purchases
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchases', OLD.id, 'delete');
END;

CREATE TRIGGER sync_purchase_lines_ins AFTER INSERT ON purchase_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchase_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchase_lines_upd AFTER UPDATE ON purchase_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchase_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchase_lines_del AFTER DELETE ON purchase_lines
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchase_lines', OLD.id, 'delete');
END;

CREATE TRIGGER sync_expenses_ins AFTER INSERT ON expenses
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('expenses', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_expenses_upd AFTER UPDATE ON expenses
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('expenses', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_expenses_del AFTER DELETE ON expenses
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('expenses', OLD.id, 'delete');
END;

CREATE TRIGGER sync_cash_movements_ins AFTER INSERT ON cash_movements
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('cash_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_cash_movements_upd AFTER UPDATE ON cash_movements
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('cash_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_cash_movements_del AFTER DELETE ON cash_movements
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('cash_movements', OLD.id, 'delete');
END;

CREATE TRIGGER sync_audit_log_ins AFTER INSERT ON audit_log
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('audit_log', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_audit_log_upd AFTER UPDATE ON audit_log
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('audit_log', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_audit_log_del AFTER DELETE ON audit_log
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('audit_log', OLD.id, 'delete');
END;
