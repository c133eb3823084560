-- Deployment settings of sign-in and the helpers the account rules share.
--
-- The settings live on the server, so a client can neither read nor change what decides who is the
-- system administrator or which e-mail is blocked:
--   internal_email_domain   appended to a plain username to make its login e-mail ("ali" -> "ali@<domain>")
--   admin_username          the only username under which a superAdmin record signs in; its login e-mail
--                           (admin_username@internal_email_domain) is promoted to superAdmin by the server
--   blocked_sign_in_email   a session with this e-mail is refused everywhere ('' = none)
--   school_time_zone        the IANA zone of the schools' days and daily times ('' or absent = Asia/Baghdad), the one
--                           zone of the whole system (sefta_private.school_runtime_zone)
--   storage_quota_account_mb, storage_quota_school_mb
--                           the storage quotas of one account and of one school in megabytes (absent = 256 and
--                           4096; definitions/32_files)
-- The defaults are seeded once (migration 0050); the service role changes them with
-- sefta_set_deployment_setting_v1.

REVOKE ALL ON sefta_private.deployment_settings FROM PUBLIC, anon, authenticated;
GRANT SELECT, INSERT, UPDATE, DELETE ON sefta_private.deployment_settings TO service_role;

-- sefta_private.trim_ws(text) stands with the rule helpers (definitions/10_documents), which need it first.

-- A time as the document layer writes it: UTC ISO-8601 with milliseconds, and the microsecond digits
-- only when they are not zero (2025-03-05T14:07:00.120Z, 2025-03-05T14:07:00.120045Z).
CREATE OR REPLACE FUNCTION sefta_private.iso_utc_text(p_at timestamptz) RETURNS text
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT to_char(t, 'YYYY-MM-DD"T"HH24:MI:SS.')
         || CASE WHEN substr(us, 4) = '000' THEN substr(us, 1, 3) ELSE us END
         || 'Z'
    FROM (SELECT p_at AT TIME ZONE 'UTC' AS t) s,
         LATERAL (SELECT to_char(s.t, 'US') AS us) u
$$;

-- A JSON value holding an ISO-8601 time with its zone (the texts the program and iso_utc_text write) as a moment;
-- null for anything else (null, "", another text, another type).
CREATE OR REPLACE FUNCTION sefta_private.iso_moment_of(p_value jsonb) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_value IS NULL OR jsonb_typeof(p_value) <> 'string'
     OR (p_value #>> '{}') !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{1,9})?(Z|[+-][0-9]{2}:?[0-9]{2})$' THEN
    RETURN NULL;
  END IF;
  RETURN (p_value #>> '{}')::timestamptz;
EXCEPTION WHEN others THEN
  RETURN NULL;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.deployment_setting(p_key text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((SELECT s.value FROM sefta_private.deployment_settings s WHERE s.key = p_key), '')
$$;

CREATE OR REPLACE FUNCTION sefta_private.internal_email_domain() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT lower(ltrim(sefta_private.trim_ws(sefta_private.deployment_setting('internal_email_domain')), '@'))
$$;

CREATE OR REPLACE FUNCTION sefta_private.admin_username() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT lower(sefta_private.trim_ws(sefta_private.deployment_setting('admin_username')))
$$;

-- A username turned into its login e-mail: trimmed and lower-cased; a text with "@" is already one.
CREATE OR REPLACE FUNCTION sefta_private.username_to_email(p_username text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT CASE WHEN k = '' THEN ''
              WHEN position('@' IN k) > 0 THEN k
              ELSE k || '@' || sefta_private.internal_email_domain() END
    FROM (SELECT lower(sefta_private.trim_ws(p_username)) AS k) s
$$;

CREATE OR REPLACE FUNCTION sefta_private.admin_login_email() RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT CASE WHEN sefta_private.admin_username() = '' THEN ''
              ELSE sefta_private.username_to_email(sefta_private.admin_username()) END
$$;

CREATE OR REPLACE FUNCTION sefta_private.is_blocked_email(p_email text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT b <> '' AND lower(sefta_private.trim_ws(p_email)) = b
    FROM (SELECT lower(sefta_private.trim_ws(sefta_private.deployment_setting('blocked_sign_in_email'))) AS b) s
$$;

-- The lower-cased e-mail of a live auth user given by its id text ('' when there is none).
CREATE OR REPLACE FUNCTION sefta_private.auth_email_of(p_uid text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((SELECT lower(u.email) FROM auth.users u
                    WHERE u.id::text = lower(p_uid) AND u.deleted_at IS NULL), '')
$$;

CREATE OR REPLACE FUNCTION sefta_private.is_uuid_text(p_text text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(p_text ~ '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$', false)
$$;

-- A hosted project's default privileges grant every new function to anon and authenticated by name,
-- so revoking from PUBLIC is not enough there: each function is revoked from the API roles explicitly
-- and granted again only where it is meant to be called. Rules (policies and triggers) run as the
-- caller and use these helpers.
REVOKE EXECUTE ON FUNCTION sefta_private.trim_ws(text), sefta_private.iso_utc_text(timestamptz),
  sefta_private.iso_moment_of(jsonb), sefta_private.deployment_setting(text), sefta_private.internal_email_domain(), sefta_private.admin_username(),
  sefta_private.username_to_email(text), sefta_private.admin_login_email(), sefta_private.is_blocked_email(text),
  sefta_private.auth_email_of(text), sefta_private.is_uuid_text(text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.trim_ws(text), sefta_private.iso_utc_text(timestamptz),
  sefta_private.iso_moment_of(jsonb), sefta_private.internal_email_domain(), sefta_private.admin_username(), sefta_private.username_to_email(text),
  sefta_private.admin_login_email(), sefta_private.is_blocked_email(text), sefta_private.auth_email_of(text),
  sefta_private.is_uuid_text(text)
  TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.deployment_setting(text) TO service_role;

-- The service role changes a setting. Only the known keys, each checked for its form.
CREATE OR REPLACE FUNCTION public.sefta_set_deployment_setting_v1(p_key text, p_value text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_value text := lower(sefta_private.trim_ws(p_value));
BEGIN
  IF coalesce(auth.role(), '') <> 'service_role' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'only the service role changes deployment settings';
  END IF;
  IF p_key = 'internal_email_domain' THEN
    v_value := ltrim(v_value, '@');
    IF v_value !~ '^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'internal_email_domain must be a domain name such as school.local';
    END IF;
  ELSIF p_key = 'admin_username' THEN
    IF v_value = '' OR v_value ~ '[[:space:]@]' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'admin_username must be a non-empty name without spaces or "@"';
    END IF;
  ELSIF p_key = 'blocked_sign_in_email' THEN
    IF v_value <> '' AND v_value !~ '^[^[:space:]@]+@[^[:space:]@]+$' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'blocked_sign_in_email must be an e-mail address or empty';
    END IF;
  ELSIF p_key = 'school_time_zone' THEN
    -- The zone of the schools' days and times of day (definitions/93_school_runtime); '' = Asia/Baghdad. Zone names
    -- keep their case.
    v_value := sefta_private.trim_ws(p_value);
    IF v_value <> '' AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_timezone_names z WHERE z.name = v_value) THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'school_time_zone must be a time zone name such as Asia/Baghdad, or empty for Asia/Baghdad';
    END IF;
  ELSIF p_key IN ('storage_quota_account_mb', 'storage_quota_school_mb') THEN
    -- The storage quotas of definitions/32_files, in whole megabytes.
    IF v_value !~ '^[0-9]{1,13}$' OR v_value::bigint NOT BETWEEN 1 AND 8796093022207 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('%s must be a whole number of megabytes from 1', p_key);
    END IF;
    v_value := v_value::bigint::text;
  ELSE
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('unknown deployment setting %s', p_key);
  END IF;
  INSERT INTO sefta_private.deployment_settings (key, value, updated_at) VALUES (p_key, v_value, now())
  ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at;
  RETURN jsonb_build_object('key', p_key, 'value', v_value);
END
$$;
REVOKE EXECUTE ON FUNCTION public.sefta_set_deployment_setting_v1(text, text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_set_deployment_setting_v1(text, text) TO service_role;

-- What the program needs to know of the settings before sign-in: the internal login e-mail domain (for
-- usernameToEmail) and the schools' time zone (sefta_private.school_runtime_zone, definitions/93_school_runtime;
-- PL/pgSQL finds it when the procedure runs). The administrator username and the blocked e-mail stay on the server.
CREATE OR REPLACE FUNCTION public.sefta_login_settings_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN jsonb_build_object('internalEmailDomain', sefta_private.internal_email_domain(),
                            'schoolTimeZone', sefta_private.school_runtime_zone());
END
$$;
REVOKE EXECUTE ON FUNCTION public.sefta_login_settings_v1() FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_login_settings_v1() TO anon, authenticated, service_role;
