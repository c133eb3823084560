-- Follow-up of the account migrations.
--
-- 1. Grants. A hosted project's default privileges grant every new function to anon and
--    authenticated by name, so revoking from PUBLIC is not enough there: each function is revoked
--    from the API roles explicitly and granted again only where it is meant to be called.
-- 2. Passwords longer than 72 bytes are refused where accounts are made, as the auth service
--    refuses them (bcrypt would silently cut them).

DO $$
DECLARE
  f text;
BEGIN
  FOREACH f IN ARRAY ARRAY[
    -- helpers the rules call as the caller (granted to authenticated again below)
    'sefta_private.trim_ws(text)', 'sefta_private.iso_utc_text(timestamptz)', 'sefta_private.internal_email_domain()',
    'sefta_private.admin_username()', 'sefta_private.username_to_email(text)', 'sefta_private.admin_login_email()',
    'sefta_private.is_blocked_email(text)', 'sefta_private.auth_email_of(text)', 'sefta_private.is_uuid_text(text)',
    'sefta_private.users_record_data(text)', 'sefta_private.users_guarded_keys()', 'sefta_private.users_manager_fixed_keys()',
    'sefta_private.caller_manages_user_record(text, jsonb)', 'sefta_private.users_self_change_allowed(text, jsonb, jsonb, text)',
    'sefta_private.users_identifier_taken(text, text, text)', 'sefta_private.users_account_id(jsonb)',
    'sefta_private.account_creation_refusal(text, jsonb)', 'sefta_private.password_change_refusal(uuid)',
    -- the server's own
    'sefta_private.deployment_setting(text)', 'sefta_private.guard_users_record()', 'sefta_private.hash_users_password()',
    'sefta_private.forget_users_password()', 'sefta_private.users_record_has_account(text, jsonb)',
    'sefta_private.find_users_record(text)', 'sefta_private.users_sign_in_email(jsonb, text)',
    'sefta_private.create_auth_user(text, text, jsonb, jsonb)', 'sefta_private.set_auth_password(uuid, text)',
    -- procedures
    'public.sefta_set_deployment_setting_v1(text, text)', 'public.sefta_login_settings_v1()',
    'public.sefta_find_login_v1(text)', 'public.sefta_claim_legacy_account_v1(text, text)',
    'public.sefta_sync_my_profile_v1()', 'public.sefta_sync_school_contact_v1(jsonb)',
    'public.sefta_record_student_activity_v1()'] LOOP
    EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC, anon, authenticated', f);
  END LOOP;
END
$$;

GRANT EXECUTE ON FUNCTION sefta_private.trim_ws(text), sefta_private.iso_utc_text(timestamptz),
  sefta_private.internal_email_domain(), sefta_private.admin_username(), sefta_private.username_to_email(text),
  sefta_private.admin_login_email(), sefta_private.is_blocked_email(text), sefta_private.auth_email_of(text),
  sefta_private.is_uuid_text(text), sefta_private.users_record_data(text), sefta_private.users_guarded_keys(),
  sefta_private.users_manager_fixed_keys(), sefta_private.caller_manages_user_record(text, jsonb),
  sefta_private.users_self_change_allowed(text, jsonb, jsonb, text), sefta_private.users_identifier_taken(text, text, text),
  sefta_private.users_account_id(jsonb), sefta_private.account_creation_refusal(text, jsonb),
  sefta_private.password_change_refusal(uuid)
  TO authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_login_settings_v1(), public.sefta_find_login_v1(text),
  public.sefta_claim_legacy_account_v1(text, text)
  TO anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_sync_my_profile_v1(), public.sefta_sync_school_contact_v1(jsonb),
  public.sefta_record_student_activity_v1()
  TO authenticated;
-- service_role keeps what 0050-0052 granted it.

CREATE OR REPLACE FUNCTION sefta_private.create_auth_user(p_email text, p_password text, p_user_metadata jsonb,
                                                          p_app_metadata jsonb) RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_email text := lower(sefta_private.trim_ws(p_email));
  v_password text := sefta_private.trim_ws(p_password);
  v_id uuid;
BEGIN
  IF v_email !~ '^[^[:space:]@]+@[^[:space:]@]+$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Unable to validate email address: invalid format';
  END IF;
  IF length(v_password) < 6 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Password should be at least 6 characters';
  END IF;
  IF octet_length(v_password) > 72 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Password cannot be longer than 72 bytes';
  END IF;
  IF EXISTS (SELECT 1 FROM auth.users u WHERE lower(u.email) = v_email) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'User already registered';
  END IF;
  INSERT INTO auth.users (aud, role, email, encrypted_password, email_confirmed_at, raw_app_meta_data,
                          raw_user_meta_data, created_at, updated_at)
  VALUES ('authenticated', 'authenticated', v_email, extensions.crypt(v_password, extensions.gen_salt('bf', 10)), now(),
          '{"provider":"email","providers":["email"]}'::jsonb
            || CASE WHEN jsonb_typeof(p_app_metadata) = 'object' THEN p_app_metadata ELSE '{}'::jsonb END,
          CASE WHEN jsonb_typeof(p_user_metadata) = 'object' THEN p_user_metadata ELSE '{}'::jsonb END,
          now(), now())
  RETURNING id INTO v_id;
  RETURN v_id;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.set_auth_password(p_uid uuid, p_password text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_password text := sefta_private.trim_ws(p_password);
BEGIN
  IF length(v_password) < 6 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Password should be at least 6 characters';
  END IF;
  IF octet_length(v_password) > 72 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'Password cannot be longer than 72 bytes';
  END IF;
  UPDATE auth.users SET encrypted_password = extensions.crypt(v_password, extensions.gen_salt('bf', 10)), updated_at = now()
   WHERE id = p_uid AND deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'User not found';
  END IF;
END
$$;
-- CREATE OR REPLACE keeps the grants set above (none for the API roles).
