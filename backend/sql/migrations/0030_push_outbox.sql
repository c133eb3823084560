-- Push requests (server function send-notification): every accepted request is recorded once here.
-- The rules and the functions that record and fan out a request are definitions/30_push.

CREATE TABLE IF NOT EXISTS sefta_private.push_outbox (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  sender uuid,                       -- null for the service role
  broadcast boolean NOT NULL DEFAULT false,
  recipients text[] NOT NULL,        -- the addressed ids (for a broadcast: every account at send time)
  title text NOT NULL,
  message text NOT NULL,
  data jsonb NOT NULL,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX IF NOT EXISTS push_outbox_created_idx ON sefta_private.push_outbox (created_at);
