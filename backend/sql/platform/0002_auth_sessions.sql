-- What the local auth service keeps beyond the account tables: when a session was ended without
-- being deleted (a refresh token of it was used twice, so the whole session is treated as stolen).
-- A session whose not_after has passed accepts neither its access tokens at /auth/v1/user nor its
-- refresh tokens.

ALTER TABLE auth.sessions ADD COLUMN IF NOT EXISTS not_after timestamptz;

CREATE INDEX IF NOT EXISTS refresh_tokens_user_idx ON auth.refresh_tokens (user_id);
