-- Failed claims of records written before their owner had a backend account, per record, kept 15
-- minutes (definitions/50_accounts/30_sign_in.sql).

CREATE TABLE IF NOT EXISTS sefta_private.legacy_claim_failures (
  path text NOT NULL,
  failed_at timestamptz NOT NULL
);
CREATE INDEX IF NOT EXISTS legacy_claim_failures_path_idx ON sefta_private.legacy_claim_failures (path, failed_at);
