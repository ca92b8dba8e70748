-- Two-way sync: the change-tracking triggers stay silent while sync_mute
-- holds a row, and the shared settings are tracked too.

DROP TRIGGER IF EXISTS sync_branches_ins;
DROP TRIGGER IF EXISTS sync_branches_upd;
DROP TRIGGER IF EXISTS sync_branches_del;

CREATE TRIGGER sync_branches_ins AFTER INSERT ON branches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('branches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_branches_upd AFTER UPDATE ON branches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('branches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_branches_del AFTER DELETE ON branches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('branches', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_roles_ins;
DROP TRIGGER IF EXISTS sync_roles_upd;
DROP TRIGGER IF EXISTS sync_roles_del;

CREATE TRIGGER sync_roles_ins AFTER INSERT ON roles
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('roles', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_roles_upd AFTER UPDATE ON roles
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('roles', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_roles_del AFTER DELETE ON roles
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('roles', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_users_ins;
DROP TRIGGER IF EXISTS sync_users_upd;
DROP TRIGGER IF EXISTS sync_users_del;

CREATE TRIGGER sync_users_ins AFTER INSERT ON users
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('users', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_users_upd AFTER UPDATE ON users
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('users', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_users_del AFTER DELETE ON users
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('users', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_suppliers_ins;
DROP TRIGGER IF EXISTS sync_suppliers_upd;
DROP TRIGGER IF EXISTS sync_suppliers_del;

CREATE TRIGGER sync_suppliers_ins AFTER INSERT ON suppliers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('suppliers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_suppliers_upd AFTER UPDATE ON suppliers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('suppliers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_suppliers_del AFTER DELETE ON suppliers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('suppliers', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_products_ins;
DROP TRIGGER IF EXISTS sync_products_upd;
DROP TRIGGER IF EXISTS sync_products_del;

CREATE TRIGGER sync_products_ins AFTER INSERT ON products
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_products_upd AFTER UPDATE ON products
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_products_del AFTER DELETE ON products
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('products', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_product_units_ins;
DROP TRIGGER IF EXISTS sync_product_units_upd;
DROP TRIGGER IF EXISTS sync_product_units_del;

CREATE TRIGGER sync_product_units_ins AFTER INSERT ON product_units
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('product_units', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_product_units_upd AFTER UPDATE ON product_units
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('product_units', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_product_units_del AFTER DELETE ON product_units
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('product_units', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_pharma_products_ins;
DROP TRIGGER IF EXISTS sync_pharma_products_upd;
DROP TRIGGER IF EXISTS sync_pharma_products_del;

CREATE TRIGGER sync_pharma_products_ins AFTER INSERT ON pharma_products
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('pharma_products', NEW.product_id, 'upsert');
END;

CREATE TRIGGER sync_pharma_products_upd AFTER UPDATE ON pharma_products
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('pharma_products', NEW.product_id, 'upsert');
END;

CREATE TRIGGER sync_pharma_products_del AFTER DELETE ON pharma_products
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('pharma_products', OLD.product_id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_batches_ins;
DROP TRIGGER IF EXISTS sync_batches_upd;
DROP TRIGGER IF EXISTS sync_batches_del;

CREATE TRIGGER sync_batches_ins AFTER INSERT ON batches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('batches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_batches_upd AFTER UPDATE ON batches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('batches', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_batches_del AFTER DELETE ON batches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('batches', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_customers_ins;
DROP TRIGGER IF EXISTS sync_customers_upd;
DROP TRIGGER IF EXISTS sync_customers_del;

CREATE TRIGGER sync_customers_ins AFTER INSERT ON customers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customers_upd AFTER UPDATE ON customers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customers_del AFTER DELETE ON customers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customers', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_customer_ledger_ins;
DROP TRIGGER IF EXISTS sync_customer_ledger_upd;
DROP TRIGGER IF EXISTS sync_customer_ledger_del;

CREATE TRIGGER sync_customer_ledger_ins AFTER INSERT ON customer_ledger
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customer_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customer_ledger_upd AFTER UPDATE ON customer_ledger
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customer_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_customer_ledger_del AFTER DELETE ON customer_ledger
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('customer_ledger', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_doctors_ins;
DROP TRIGGER IF EXISTS sync_doctors_upd;
DROP TRIGGER IF EXISTS sync_doctors_del;

CREATE TRIGGER sync_doctors_ins AFTER INSERT ON doctors
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('doctors', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_doctors_upd AFTER UPDATE ON doctors
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('doctors', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_doctors_del AFTER DELETE ON doctors
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('doctors', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_prescriptions_ins;
DROP TRIGGER IF EXISTS sync_prescriptions_upd;
DROP TRIGGER IF EXISTS sync_prescriptions_del;

CREATE TRIGGER sync_prescriptions_ins AFTER INSERT ON prescriptions
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescriptions', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescriptions_upd AFTER UPDATE ON prescriptions
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescriptions', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescriptions_del AFTER DELETE ON prescriptions
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescriptions', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_prescription_lines_ins;
DROP TRIGGER IF EXISTS sync_prescription_lines_upd;
DROP TRIGGER IF EXISTS sync_prescription_lines_del;

CREATE TRIGGER sync_prescription_lines_ins AFTER INSERT ON prescription_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescription_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescription_lines_upd AFTER UPDATE ON prescription_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescription_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_prescription_lines_del AFTER DELETE ON prescription_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('prescription_lines', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_supplier_ledger_ins;
DROP TRIGGER IF EXISTS sync_supplier_ledger_upd;
DROP TRIGGER IF EXISTS sync_supplier_ledger_del;

CREATE TRIGGER sync_supplier_ledger_ins AFTER INSERT ON supplier_ledger
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('supplier_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_supplier_ledger_upd AFTER UPDATE ON supplier_ledger
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('supplier_ledger', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_supplier_ledger_del AFTER DELETE ON supplier_ledger
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('supplier_ledger', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_transfers_ins;
DROP TRIGGER IF EXISTS sync_transfers_upd;
DROP TRIGGER IF EXISTS sync_transfers_del;

CREATE TRIGGER sync_transfers_ins AFTER INSERT ON transfers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('transfers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_transfers_upd AFTER UPDATE ON transfers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('transfers', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_transfers_del AFTER DELETE ON transfers
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('transfers', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_transfer_lines_ins;
DROP TRIGGER IF EXISTS sync_transfer_lines_upd;
DROP TRIGGER IF EXISTS sync_transfer_lines_del;

CREATE TRIGGER sync_transfer_lines_ins AFTER INSERT ON transfer_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('transfer_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_transfer_lines_upd AFTER UPDATE ON transfer_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('transfer_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_transfer_lines_del AFTER DELETE ON transfer_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('transfer_lines', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_stock_movements_ins;
DROP TRIGGER IF EXISTS sync_stock_movements_upd;
DROP TRIGGER IF EXISTS sync_stock_movements_del;

CREATE TRIGGER sync_stock_movements_ins AFTER INSERT ON stock_movements
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('stock_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_stock_movements_upd AFTER UPDATE ON stock_movements
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('stock_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_stock_movements_del AFTER DELETE ON stock_movements
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('stock_movements', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_shifts_ins;
DROP TRIGGER IF EXISTS sync_shifts_upd;
DROP TRIGGER IF EXISTS sync_shifts_del;

CREATE TRIGGER sync_shifts_ins AFTER INSERT ON shifts
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('shifts', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_shifts_upd AFTER UPDATE ON shifts
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('shifts', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_shifts_del AFTER DELETE ON shifts
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('shifts', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_sales_ins;
DROP TRIGGER IF EXISTS sync_sales_upd;
DROP TRIGGER IF EXISTS sync_sales_del;

CREATE TRIGGER sync_sales_ins AFTER INSERT ON sales
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sales', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sales_upd AFTER UPDATE ON sales
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sales', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sales_del AFTER DELETE ON sales
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sales', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_sale_lines_ins;
DROP TRIGGER IF EXISTS sync_sale_lines_upd;
DROP TRIGGER IF EXISTS sync_sale_lines_del;

CREATE TRIGGER sync_sale_lines_ins AFTER INSERT ON sale_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_lines_upd AFTER UPDATE ON sale_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_lines_del AFTER DELETE ON sale_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_lines', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_sale_line_batches_ins;
DROP TRIGGER IF EXISTS sync_sale_line_batches_upd;
DROP TRIGGER IF EXISTS sync_sale_line_batches_del;

CREATE TRIGGER sync_sale_line_batches_ins AFTER INSERT ON sale_line_batches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_line_batches', NEW.sale_line_id || '|' || NEW.batch_id, 'upsert');
END;

CREATE TRIGGER sync_sale_line_batches_upd AFTER UPDATE ON sale_line_batches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_line_batches', NEW.sale_line_id || '|' || NEW.batch_id, 'upsert');
END;

CREATE TRIGGER sync_sale_line_batches_del AFTER DELETE ON sale_line_batches
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_line_batches', OLD.sale_line_id || '|' || OLD.batch_id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_sale_payments_ins;
DROP TRIGGER IF EXISTS sync_sale_payments_upd;
DROP TRIGGER IF EXISTS sync_sale_payments_del;

CREATE TRIGGER sync_sale_payments_ins AFTER INSERT ON sale_payments
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_payments', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_payments_upd AFTER UPDATE ON sale_payments
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_payments', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_payments_del AFTER DELETE ON sale_payments
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_payments', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_sale_returns_ins;
DROP TRIGGER IF EXISTS sync_sale_returns_upd;
DROP TRIGGER IF EXISTS sync_sale_returns_del;

CREATE TRIGGER sync_sale_returns_ins AFTER INSERT ON sale_returns
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_returns', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_returns_upd AFTER UPDATE ON sale_returns
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_returns', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_returns_del AFTER DELETE ON sale_returns
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_returns', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_sale_return_lines_ins;
DROP TRIGGER IF EXISTS sync_sale_return_lines_upd;
DROP TRIGGER IF EXISTS sync_sale_return_lines_del;

CREATE TRIGGER sync_sale_return_lines_ins AFTER INSERT ON sale_return_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_return_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_return_lines_upd AFTER UPDATE ON sale_return_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_return_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_sale_return_lines_del AFTER DELETE ON sale_return_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('sale_return_lines', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_purchases_ins;
DROP TRIGGER IF EXISTS sync_purchases_upd;
DROP TRIGGER IF EXISTS sync_purchases_del;

CREATE TRIGGER sync_purchases_ins AFTER INSERT ON purchases
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchases', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchases_upd AFTER UPDATE ON purchases
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchases', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchases_del AFTER DELETE ON purchases
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchases', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_purchase_lines_ins;
DROP TRIGGER IF EXISTS sync_purchase_lines_upd;
DROP TRIGGER IF EXISTS sync_purchase_lines_del;

CREATE TRIGGER sync_purchase_lines_ins AFTER INSERT ON purchase_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchase_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchase_lines_upd AFTER UPDATE ON purchase_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchase_lines', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_purchase_lines_del AFTER DELETE ON purchase_lines
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('purchase_lines', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_expenses_ins;
DROP TRIGGER IF EXISTS sync_expenses_upd;
DROP TRIGGER IF EXISTS sync_expenses_del;

CREATE TRIGGER sync_expenses_ins AFTER INSERT ON expenses
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('expenses', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_expenses_upd AFTER UPDATE ON expenses
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('expenses', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_expenses_del AFTER DELETE ON expenses
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('expenses', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_cash_movements_ins;
DROP TRIGGER IF EXISTS sync_cash_movements_upd;
DROP TRIGGER IF EXISTS sync_cash_movements_del;

CREATE TRIGGER sync_cash_movements_ins AFTER INSERT ON cash_movements
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('cash_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_cash_movements_upd AFTER UPDATE ON cash_movements
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('cash_movements', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_cash_movements_del AFTER DELETE ON cash_movements
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('cash_movements', OLD.id, 'delete');
END;

DROP TRIGGER IF EXISTS sync_audit_log_ins;
DROP TRIGGER IF EXISTS sync_audit_log_upd;
DROP TRIGGER IF EXISTS sync_audit_log_del;

CREATE TRIGGER sync_audit_log_ins AFTER INSERT ON audit_log
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('audit_log', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_audit_log_upd AFTER UPDATE ON audit_log
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('audit_log', NEW.id, 'upsert');
END;

CREATE TRIGGER sync_audit_log_del AFTER DELETE ON audit_log
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('audit_log', OLD.id, 'delete');
END;

CREATE TRIGGER sync_settings_ins AFTER INSERT ON settings
WHEN NEW.key IN ('business.name', 'business.vertical', 'business.license_no', 'business.ntn', 'receipt.footer', 'receipt.show_batch', 'pos.round_total', 'pos.cashier_discount_limit', 'security.pin_length', 'security.lock_minutes')
  AND NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('settings', NEW.key, 'upsert');
END;

CREATE TRIGGER sync_settings_upd AFTER UPDATE ON settings
WHEN NEW.key IN ('business.name', 'business.vertical', 'business.license_no', 'business.ntn', 'receipt.footer', 'receipt.show_batch', 'pos.round_total', 'pos.cashier_discount_limit', 'security.pin_length', 'security.lock_minutes')
  AND NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('settings', NEW.key, 'upsert');
END;

-- Queue what already exists once, so the other computers receive it.
INSERT INTO sync_changes(tbl, row_key, op) SELECT 'users', id, 'upsert' FROM users;
INSERT INTO sync_changes(tbl, row_key, op)
  SELECT 'settings', key, 'upsert' FROM settings
  WHERE key IN ('business.name', 'business.vertical', 'business.license_no', 'business.ntn', 'receipt.footer', 'receipt.show_batch', 'pos.round_total', 'pos.cashier_discount_limit', 'security.pin_length', 'security.lock_minutes');
