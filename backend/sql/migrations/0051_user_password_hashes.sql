-- Stored passwords of users records: hashed, kept apart from the document (the rules that move them
-- here are definitions/50_accounts/20_users_rules.sql).

CREATE TABLE IF NOT EXISTS sefta_private.user_password_hashes (
  path text PRIMARY KEY,
  password_hash text NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now()
);
