-- Error-log rows are uploaded once: only inserts are queued.

CREATE TRIGGER sync_error_log_ins AFTER INSERT ON error_log
WHEN NOT EXISTS (SELECT 1 FROM sync_mute)
BEGIN
  INSERT INTO sync_changes(tbl, row_key, op) VALUES ('error_log', NEW.id, 'upsert');
END;
