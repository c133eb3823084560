-- Closes three ways into other people's accounts.
--
-- 1. Promotion to system administrator rests on the account the first start made, never on an
--    e-mail match alone: an account another administrator made, whose e-mail came to equal the
--    administrator's login e-mail (the username setting changed, or the e-mail was changed), stays
--    what its record says.
-- 2. Managers write the records of their schools' teachers and students, but no longer create the
--    record of an account: a users document for an id (or naming an account id) that is a backend
--    account is made only by the server functions that create accounts. A manager could otherwise
--    give an account without a record the scope of their own school and then take it over through
--    change-account-password.
-- 3. change-account-password lets a manager set the password only of an account the server made for
--    a teacher or student of the manager's schools (app_metadata written when the account was made,
--    which no user can change), besides the record of it being one the manager manages now.
-- And: the signed-out sign-in lookup answers an administrator's record like any other record (it
-- no longer tells which identifier belongs to the system administrator).

-- ---------------------------------------------------------------------------------------------
-- 1. The first start's account

-- True for the account the first start made (app_metadata created_by and created_by_role
-- 'first-start', written by the server at first start; on a hosted project the operator sets them
-- on the administrator's account through the auth service's admin interface).
CREATE OR REPLACE FUNCTION sefta_private.is_first_start_account(p_uid uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM auth.users u
                  WHERE u.id = p_uid AND u.deleted_at IS NULL
                    AND u.raw_app_meta_data ->> 'created_by' = 'first-start'
                    AND u.raw_app_meta_data ->> 'created_by_role' = 'first-start')
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.is_first_start_account(uuid) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.is_first_start_account(uuid) TO service_role;

CREATE OR REPLACE FUNCTION public.sefta_sync_my_profile_v1() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_path text;
  v_email text;
  v_data jsonb;
  v_src record;
  v_new jsonb;
  v_display text;
  v_role text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_stored jsonb;
BEGIN
  IF v_uid IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'سجّل الدخول أولاً';
  END IF;
  IF NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الحساب معطل';
  END IF;
  v_path := 'users/' || v_uid::text;
  v_email := sefta_private.auth_email_of(v_uid::text);
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF coalesce(v_stored -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    v_stored := NULL;
  END IF;
  v_data := v_stored;

  IF v_data IS NULL AND v_email <> '' THEN
    SELECT d.path, d.document_id, d.data INTO v_src
      FROM public.sefta_documents d
     WHERE d.collection_path = 'users' AND d.data @> jsonb_build_object('email', v_email)
       AND d.path <> v_path
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND NOT sefta_private.users_record_has_account(d.document_id, d.data)
       AND coalesce(d.data ->> 'role', '') <> 'superAdmin'
       AND sefta_private.account_may_take_record(v_uid, d.data)
     ORDER BY d.created_at, d.document_id
     LIMIT 1
     FOR UPDATE;
    IF v_src.path IS NOT NULL THEN
      v_data := (v_src.data - '_docId' - 'userUid') || jsonb_build_object('claimedFrom', v_src.document_id);
      UPDATE public.sefta_documents d
         SET data = d.data || jsonb_build_object('_deleted', true, '_deletedAt', v_now, '_deletedBy', v_uid::text,
                                                 'claimedBy', v_uid::text),
             updated_at = clock_timestamp()
       WHERE d.path = v_src.path;
      DELETE FROM sefta_private.user_password_hashes h WHERE h.path = v_src.path;
    END IF;
  END IF;

  -- Only the first start's own account is (again) the system administrator, and only under the
  -- administrator's login e-mail.
  IF v_email <> '' AND v_email = sefta_private.admin_login_email() AND sefta_private.is_first_start_account(v_uid) THEN
    v_data := coalesce(v_data, jsonb_build_object('fullName', 'مدير النظام', 'name', 'مدير النظام'))
              || jsonb_build_object('role', 'superAdmin', 'username', sefta_private.admin_username(), 'isActive', true);
  END IF;
  IF v_data IS NULL THEN
    RETURN NULL;
  END IF;

  v_display := coalesce(nullif(v_data -> 'fullName', 'null'::jsonb) #>> '{}', nullif(v_data -> 'name', 'null'::jsonb) #>> '{}',
                        nullif(v_email, ''), 'مستخدم');
  v_role := sefta_private.trim_ws(CASE WHEN jsonb_typeof(v_data -> 'role') IN ('string', 'number') THEN v_data ->> 'role' END);
  v_new := v_data || jsonb_build_object(
    'uid', v_uid::text,
    'email', coalesce(to_jsonb(nullif(v_email, '')), v_data -> 'email', '""'::jsonb),
    'username', sefta_private.trim_ws(CASE WHEN jsonb_typeof(v_data -> 'username') IN ('string', 'number') THEN v_data ->> 'username' END),
    'name', v_display,
    'fullName', v_display,
    'role', CASE WHEN v_role = '' THEN 'teacher' ELSE v_role END,
    'isActive', coalesce(v_data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb,
    'mustChangePassword', coalesce(nullif(v_data -> 'mustChangePassword', 'null'::jsonb), 'false'::jsonb));
  IF v_new IS DISTINCT FROM v_stored THEN
    v_new := v_new || jsonb_build_object('updatedAt', v_now);
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
    VALUES (v_path, 'users', v_uid::text, v_new, clock_timestamp())
    ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  END IF;
  RETURN v_new;
END
$$;
-- CREATE OR REPLACE keeps the grants of 0053 (authenticated only).

-- ---------------------------------------------------------------------------------------------
-- 2. Managers do not create the records of accounts

-- True when a backend account exists (deleted or not) under the record's id or the account id it
-- names: such a record is made by the server, not written into being by a client.
CREATE OR REPLACE FUNCTION sefta_private.users_record_names_an_account(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM auth.users u
                  WHERE u.id::text IN (lower(p_document_id), lower(sefta_private.users_account_id(p_data))))
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.users_record_names_an_account(text, jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.users_record_names_an_account(text, jsonb) TO authenticated, service_role;

-- A manager's insert is either a write onto the live record of a teacher or student they manage (an
-- upsert: judged by the record it leads to, as in 0090_1), or a new record that names no account (an
-- old-style record with a stored password, claimed later with that password).
DROP POLICY IF EXISTS sefta_users_insert_managed ON public.sefta_documents;
CREATE POLICY sefta_users_insert_managed ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'users'
              AND (sefta_private.caller_manages_user_record(document_id, data)
                   OR sefta_private.caller_manages_user_record(document_id, sefta_private.users_merge_result(path, data)))
              AND (sefta_private.users_record_data(path) IS NOT NULL
                   OR NOT sefta_private.users_record_names_an_account(document_id, data)));

-- ---------------------------------------------------------------------------------------------
-- 3. Password changes by managers

-- True when the server made account p_uid for a teacher or student whose schools (all of them, at
-- least one) are the caller's: app_metadata.created_for_role and created_for_school_ids, written by
-- the account functions when the account was made.
CREATE OR REPLACE FUNCTION sefta_private.account_made_for_caller_schools(p_uid uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((
    SELECT u.raw_app_meta_data ->> 'created_for_role' IN ('teacher', 'student')
       AND jsonb_typeof(u.raw_app_meta_data -> 'created_for_school_ids') = 'array'
       AND jsonb_array_length(u.raw_app_meta_data -> 'created_for_school_ids') > 0
       AND ARRAY(SELECT jsonb_array_elements_text(u.raw_app_meta_data -> 'created_for_school_ids'))
           <@ sefta_private.caller_school_ids()
      FROM auth.users u WHERE u.id = p_uid AND u.deleted_at IS NULL), false)
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.account_made_for_caller_schools(uuid) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.account_made_for_caller_schools(uuid) TO authenticated, service_role;

CREATE OR REPLACE FUNCTION sefta_private.password_change_refusal(p_uid uuid) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active() THEN
    RETURN 'هذا الحساب معطل';
  END IF;
  IF p_uid = auth.uid() OR sefta_private.is_super_admin() THEN
    RETURN NULL;
  END IF;
  IF sefta_private.caller_manages_user_record(p_uid::text, sefta_private.users_record_data('users/' || p_uid::text))
     AND sefta_private.account_made_for_caller_schools(p_uid) THEN
    RETURN NULL;
  END IF;
  RETURN 'لا يحق لك تغيير كلمة مرور هذا الحساب';
END
$$;
-- CREATE OR REPLACE keeps the grants of 0053 (authenticated).

-- ---------------------------------------------------------------------------------------------
-- The sign-in lookup: the administrator's record like any other

-- {"found": false} or {"found": true, "isActive", "requiresAdminUsername": false, "hasAccount",
-- "email" (when active)}. requiresAdminUsername stays in the answer for the clients that read it, and
-- is false for every record: the answer no longer tells which identifier is the administrator's.
CREATE OR REPLACE FUNCTION public.sefta_find_login_v1(p_identifier text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  k text := lower(sefta_private.trim_ws(p_identifier));
  r record;
  v_active boolean;
BEGIN
  SELECT * INTO r FROM sefta_private.find_users_record(k);
  IF r.path IS NULL THEN
    RETURN jsonb_build_object('found', false);
  END IF;
  v_active := coalesce(r.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb;
  RETURN jsonb_build_object(
    'found', true,
    'isActive', v_active,
    'requiresAdminUsername', false,
    'hasAccount', sefta_private.users_record_has_account(r.document_id, r.data))
    || CASE WHEN v_active THEN jsonb_build_object('email', sefta_private.users_sign_in_email(r.data, k)) ELSE '{}'::jsonb END;
END
$$;
-- CREATE OR REPLACE keeps the grants of 0053 (anon, authenticated).

-- ---------------------------------------------------------------------------------------------
-- Every document a client writes is bounded

-- A document written through the API roles holds at most 2 MB of JSON text (what the application
-- stores is far smaller; pictures and files go to storage). Together with the collection rules (a
-- student, say, writes only their own users record) no signed-in user can fill the database. The
-- server's own procedures and the service role are not limited here.
CREATE OR REPLACE FUNCTION sefta_private.limit_document_size() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF current_user IN ('anon', 'authenticated') AND octet_length(NEW.data::text) > 2097152 THEN
    RAISE EXCEPTION USING ERRCODE = 'PT413',
      MESSAGE = 'حجم المستند يتجاوز الحد المسموح (2 ميغابايت)',
      DETAIL = format('%s: %s bytes of JSON, at most 2097152', NEW.path, octet_length(NEW.data::text));
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION sefta_private.limit_document_size() FROM PUBLIC, anon, authenticated;

-- Named to fire before the other row triggers (they fire in name order): an oversized row is refused
-- before any rule spends time on it.
DROP TRIGGER IF EXISTS sefta_documents_0_size ON public.sefta_documents;
CREATE TRIGGER sefta_documents_0_size BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW EXECUTE FUNCTION sefta_private.limit_document_size();
