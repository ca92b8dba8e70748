-- Problems the program ran into, kept for upload.

CREATE TABLE error_log (
  id          TEXT PRIMARY KEY,
  source      TEXT NOT NULL,
  message     TEXT NOT NULL,
  detail      TEXT,
  app_version TEXT NOT NULL,
  device_id   TEXT NOT NULL,
  created_at  TEXT NOT NULL
);
CREATE INDEX ix_error_log_created ON error_log(created_at);
