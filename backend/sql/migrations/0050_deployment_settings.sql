-- Deployment settings of sign-in (what they mean: definitions/50_accounts/10_settings.sql), seeded
-- once with their defaults.

CREATE TABLE IF NOT EXISTS sefta_private.deployment_settings (
  key text PRIMARY KEY,
  value text NOT NULL,
  updated_at timestamptz NOT NULL DEFAULT now()
);

INSERT INTO sefta_private.deployment_settings (key, value) VALUES
  ('internal_email_domain', 'sefta.local'),
  ('admin_username', 'admin'),
  ('blocked_sign_in_email', '')
ON CONFLICT (key) DO NOTHING;
