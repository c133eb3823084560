-- The system's first administrator, made once: by the local server at its first start and by scripts/deploy-hosted
-- for a hosted project. When no live superAdmin record with a live account exists and no account holds the
-- administrator's login e-mail (admin_username at internal_email_domain), it makes the account (app_metadata
-- created_by and created_by_role 'first-start': the only account the profile sync makes system administrator) and its
-- users/<uid> record with role superAdmin, in one transaction under a lock, so two starts on one database make one.
-- p_username (lower case, no spaces or '@'), when not empty, becomes the deployment setting admin_username first.
-- p_password is the account's password (at least 6 characters); the caller chooses it and never gets it back.
-- Answer: {created: true, uid, username, email}, {created: false} when an administrator exists, or {created: false,
-- taken: true, email} when another account holds the login e-mail (nobody is promoted; choose another username).
-- Server only: neither the API roles nor the service key may call it.
CREATE OR REPLACE FUNCTION sefta_private.ensure_system_administrator(p_username text, p_password text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_username text := lower(sefta_private.trim_ws(p_username));
  v_email text;
  v_holder boolean;
  v_uid uuid;
  v_now text;
BEGIN
  IF v_username <> '' AND v_username ~ '[[:space:]@]' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'the administrator username must be a name without spaces or "@"';
  END IF;
  PERFORM pg_advisory_xact_lock(727002);
  IF EXISTS (SELECT 1 FROM public.sefta_documents d JOIN auth.users u ON u.id::text = d.document_id
              WHERE d.collection_path = 'users' AND d.data ->> 'role' = 'superAdmin' AND u.deleted_at IS NULL
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RETURN jsonb_build_object('created', false);
  END IF;
  IF v_username <> '' THEN
    INSERT INTO sefta_private.deployment_settings (key, value, updated_at) VALUES ('admin_username', v_username, now())
    ON CONFLICT (key) DO UPDATE SET value = EXCLUDED.value, updated_at = EXCLUDED.updated_at;
  END IF;
  v_username := sefta_private.admin_username();
  v_email := sefta_private.admin_login_email();
  IF coalesce(v_username, '') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'the deployment setting admin_username is empty';
  END IF;
  -- The first start's own account whose record was removed gets the record back at its next sign-in through the
  -- profile sync; any other account with the e-mail is never promoted.
  SELECT sefta_private.is_first_start_account(u.id) INTO v_holder FROM auth.users u WHERE lower(u.email) = v_email;
  IF FOUND THEN
    RETURN jsonb_build_object('created', false, 'taken', NOT v_holder, 'email', v_email);
  END IF;
  IF length(sefta_private.trim_ws(p_password)) < 6 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'the administrator password must have at least 6 characters';
  END IF;
  v_uid := sefta_private.create_auth_user(v_email, p_password, jsonb_build_object('full_name', 'مدير النظام'),
                                          jsonb_build_object('created_by', 'first-start', 'created_by_role', 'first-start'));
  v_now := sefta_private.iso_utc_text(clock_timestamp());
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('users/' || v_uid::text, 'users', v_uid::text,
          jsonb_build_object('uid', v_uid::text, 'username', v_username, 'email', v_email, 'fullName', 'مدير النظام',
                             'name', 'مدير النظام', 'role', 'superAdmin', 'isActive', true, 'mustChangePassword', false,
                             'createdAt', v_now, 'updatedAt', v_now),
          clock_timestamp());
  RETURN jsonb_build_object('created', true, 'uid', v_uid::text, 'username', v_username, 'email', v_email);
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.ensure_system_administrator(text, text) FROM PUBLIC, anon, authenticated, service_role;
