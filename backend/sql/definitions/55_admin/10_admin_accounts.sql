-- The system administrator's account work, done by the server in one transaction each and refused to
-- everybody but an active system administrator (the stored role of the caller's own users record):
--
--   sefta_private.admin_create_user_account(...)   the create-user-account function: sign-in account
--                                                   and users profile together (and a manager's link
--                                                   on their school)
--   sefta_private.admin_delete_user_account(...)    the deleteUserAccount function: the profile and its
--                                                   sign-in account together
--   sefta_admin_protected_identities_v1()           the identities no page may delete or demote
--   sefta_admin_update_credentials_v1(u, p)         the administrator's own username and password
--
-- A protected record: role superAdmin (trimmed), the administrator username of the deployment
-- settings, the administrator's login e-mail, or the record of the first start's own account.

CREATE OR REPLACE FUNCTION sefta_private.looks_like_uuid(p_text text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(p_text, '') ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
$$;

CREATE OR REPLACE FUNCTION sefta_private.record_text(p_data jsonb, p_key text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN jsonb_typeof(p_data -> p_key) IN ('string', 'number') THEN p_data ->> p_key ELSE '' END
$$;

CREATE OR REPLACE FUNCTION sefta_private.is_protected_admin_record(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_username text := lower(sefta_private.trim_ws(sefta_private.record_text(p_data, 'username')));
  v_email text := lower(sefta_private.trim_ws(sefta_private.record_text(p_data, 'email')));
BEGIN
  IF sefta_private.trim_ws(sefta_private.record_text(p_data, 'role')) = 'superAdmin' THEN
    RETURN true;
  END IF;
  IF v_username <> '' AND v_username = sefta_private.admin_username() THEN
    RETURN true;
  END IF;
  IF v_email <> '' AND v_email = sefta_private.admin_login_email() THEN
    RETURN true;
  END IF;
  RETURN (sefta_private.looks_like_uuid(p_document_id) AND sefta_private.is_first_start_account(p_document_id::uuid))
      OR (sefta_private.looks_like_uuid(sefta_private.record_text(p_data, 'uid'))
          AND sefta_private.is_first_start_account(sefta_private.record_text(p_data, 'uid')::uuid));
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.require_super_admin() RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يوجد حساب مدير نظام مسجل حالياً.';
  END IF;
  IF NOT sefta_private.is_super_admin() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه العملية متاحة لمدير النظام فقط.';
  END IF;
END
$$;

-- A live users record other than p_path whose username is p_username in any letter case.
CREATE OR REPLACE FUNCTION sefta_private.admin_username_taken(p_username text, p_path text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM public.sefta_documents d
                  WHERE d.collection_path = 'users'
                    AND d.path <> coalesce(p_path, '')
                    AND lower(sefta_private.trim_ws(sefta_private.record_text(d.data, 'username'))) = lower(sefta_private.trim_ws(p_username))
                    AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb)
$$;

-- ---------------------------------------------------------------------------------------------
-- A new account made by the system administrator: the sign-in account with the typed password and
-- its users/<uid> profile, in the caller's transaction (the function answers nothing half-made).
--   p_email     the login e-mail (trimmed, lower-cased)
--   p_password  the typed password (trimmed, 6 to 72 bytes; never stored in a document)
--   p_profile   the profile's fields: role and username are required; keys of the document layer,
--               passwords, uid and email are ignored (the server sets uid and email)
--   p_link_school  for a manager: write the manager link (managerId, managerUid, managerName,
--               managerUsername, managerEmail) on schools/<schoolId>, which must exist
-- An e-mail that already has a sign-in account without a live profile is taken over only with that
-- account's password (what the administrator would type to reuse it); with another password, or when
-- the account has a profile, the e-mail is refused.
-- Returns {"uid", "email", "profile"}.
CREATE OR REPLACE FUNCTION sefta_private.admin_create_user_account(p_email text, p_password text, p_profile jsonb,
                                                                   p_link_school boolean) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_email text := lower(sefta_private.trim_ws(p_email));
  v_password text := sefta_private.trim_ws(p_password);
  v_profile jsonb := CASE WHEN jsonb_typeof(p_profile) = 'object' THEN p_profile ELSE '{}'::jsonb END;
  v_role text;
  v_username text;
  v_school text;
  v_uid uuid;
  v_existing record;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_name text;
BEGIN
  PERFORM sefta_private.require_super_admin();
  v_profile := v_profile - '_documentId' - '_collectionPath' - '_path' - '_createdAt' - '_updatedAt' - '_deleted'
               - '_deletedAt' - '_deletedBy' - 'password' - 'platformPassword' - 'passwordHash' - 'uid' - 'userUid' - 'email';
  v_role := sefta_private.trim_ws(sefta_private.record_text(v_profile, 'role'));
  v_username := lower(sefta_private.trim_ws(sefta_private.record_text(v_profile, 'username')));
  IF v_role = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر نوع الحساب';
  END IF;
  IF v_username = '' OR v_username ~ '[[:space:]]' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم مستخدم بلا مسافات';
  END IF;
  -- One creation per username at a time; the deferred uniqueness check holds at commit as well.
  PERFORM pg_advisory_xact_lock(hashtext('sefta.username:' || v_username));
  IF sefta_private.admin_username_taken(v_username, NULL) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'اسم المستخدم مستخدم سابقاً';
  END IF;
  IF v_email = sefta_private.admin_login_email() OR v_username = sefta_private.admin_username() THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'هذا الاسم محجوز لحساب مدير النظام';
  END IF;
  v_school := sefta_private.trim_ws(sefta_private.record_text(v_profile, 'schoolId'));
  IF p_link_school AND v_school = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرسة للمدير';
  END IF;
  IF p_link_school AND NOT EXISTS (SELECT 1 FROM public.sefta_documents d
                                    WHERE d.path = 'schools/' || v_school
                                      AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرسة المختارة غير موجودة';
  END IF;

  SELECT u.id, u.encrypted_password INTO v_existing FROM auth.users u WHERE lower(u.email) = v_email AND u.deleted_at IS NULL;
  IF v_existing.id IS NOT NULL THEN
    IF EXISTS (SELECT 1 FROM public.sefta_documents d
                WHERE d.collection_path = 'users' AND d.document_id = v_existing.id::text
                  AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb)
       OR sefta_private.is_first_start_account(v_existing.id)
       OR v_existing.encrypted_password IS NULL
       OR extensions.crypt(v_password, v_existing.encrypted_password) <> v_existing.encrypted_password THEN
      RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'يوجد حساب دخول بهذا الاسم؛ اختر اسم مستخدم آخر';
    END IF;
    v_uid := v_existing.id;
  ELSE
    v_uid := sefta_private.create_auth_user(
      v_email, v_password,
      CASE WHEN sefta_private.record_text(v_profile, 'fullName') <> ''
           THEN jsonb_build_object('full_name', sefta_private.record_text(v_profile, 'fullName')) ELSE '{}'::jsonb END,
      jsonb_build_object('created_by', auth.uid()::text, 'created_by_role', 'superAdmin', 'created_for_role', v_role,
                         'created_for_school_ids', to_jsonb(sefta_private.profile_school_ids(v_profile))));
  END IF;

  v_profile := jsonb_build_object('isActive', true, 'mustChangePassword', false, 'createdAt', v_now)
               || v_profile
               || jsonb_build_object('uid', v_uid::text, 'email', v_email, 'username', v_username, 'role', v_role,
                                     'updatedAt', v_now);
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('users/' || v_uid::text, 'users', v_uid::text, v_profile, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  DELETE FROM sefta_private.user_password_hashes h WHERE h.path = 'users/' || v_uid::text;

  IF p_link_school THEN
    v_name := coalesce(nullif(sefta_private.record_text(v_profile, 'fullName'), ''), sefta_private.record_text(v_profile, 'name'));
    UPDATE public.sefta_documents d
       SET data = d.data || jsonb_build_object('managerId', v_uid::text, 'managerUid', v_uid::text, 'managerName', v_name,
                                               'managerUsername', v_username, 'managerEmail', v_email, 'updatedAt', v_now),
           updated_at = clock_timestamp()
     WHERE d.path = 'schools/' || v_school;
  END IF;
  RETURN jsonb_build_object('uid', v_uid::text, 'email', v_email, 'profile', v_profile);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The deletion of one account by the system administrator: users/<p_user_id> and the sign-in account
-- it names (p_uid must be the record's document id, its uid or its userUid), with its sessions and its
-- stored password hash. Protected records and the caller's own are refused. A record whose account
-- is gone already (or that never had one) loses its profile alone. Returns {"success": true,
-- "accountDeleted": bool}.
CREATE OR REPLACE FUNCTION sefta_private.admin_delete_user_account(p_user_id text, p_uid text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(p_user_id);
  v_uid text := lower(sefta_private.trim_ws(p_uid));
  v_data jsonb;
  v_deleted int := 0;
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF v_id = '' OR position('/' IN v_id) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف المستخدم غير صالح';
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.path = 'users/' || v_id AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المستخدم غير موجود';
  END IF;
  IF v_id = auth.uid()::text OR v_uid = auth.uid()::text THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكنك حذف حسابك الذي تستخدمه الآن';
  END IF;
  IF sefta_private.is_protected_admin_record(v_id, v_data) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حذف مدير النظام';
  END IF;
  IF v_uid = '' OR v_uid NOT IN (lower(v_id), lower(sefta_private.record_text(v_data, 'uid')),
                                 lower(sefta_private.record_text(v_data, 'userUid'))) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف حساب الدخول لا يطابق سجل المستخدم';
  END IF;
  IF sefta_private.looks_like_uuid(v_uid) THEN
    IF sefta_private.is_first_start_account(v_uid::uuid) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حذف مدير النظام';
    END IF;
    -- Sessions and refresh tokens go with the account (foreign keys ON DELETE CASCADE).
    DELETE FROM auth.users u WHERE u.id = v_uid::uuid;
    GET DIAGNOSTICS v_deleted = ROW_COUNT;
  END IF;
  DELETE FROM public.sefta_documents d WHERE d.path = 'users/' || v_id;
  DELETE FROM sefta_private.user_password_hashes h WHERE h.path = 'users/' || v_id;
  RETURN jsonb_build_object('success', true, 'accountDeleted', v_deleted > 0);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- What the users pages mark as protected: {"usernames": [..], "emails": [..]} (lower case).
CREATE OR REPLACE FUNCTION public.sefta_admin_protected_identities_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  PERFORM sefta_private.require_super_admin();
  RETURN jsonb_build_object(
    'usernames', CASE WHEN sefta_private.admin_username() = '' THEN '[]'::jsonb ELSE jsonb_build_array(sefta_private.admin_username()) END,
    'emails', CASE WHEN sefta_private.admin_login_email() = '' THEN '[]'::jsonb ELSE jsonb_build_array(sefta_private.admin_login_email()) END);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The system administrator's own username and password, in one transaction: the username (trimmed,
-- lower-cased, free in every letter case) on the caller's users record, the password (trimmed, at
-- least 6 characters) on the caller's sign-in account; the caller's other sessions end. The login
-- e-mail stays: the sign-in finds the record by its username and signs in with its e-mail, so the
-- new username is the one that works from the next sign-in on.
CREATE OR REPLACE FUNCTION public.sefta_admin_update_credentials_v1(p_username text, p_password text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_username text := lower(sefta_private.trim_ws(p_username));
  v_password text := sefta_private.trim_ws(p_password);
  v_path text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF v_uid IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يوجد حساب مسجل حالياً.';
  END IF;
  PERFORM sefta_private.require_super_admin();
  IF v_username = '' OR v_username ~ '[[:space:]]' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'أدخل اسم مستخدم صحيحاً.';
  END IF;
  IF length(v_password) < 6 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'كلمة المرور يجب ألا تقل عن 6 أحرف.';
  END IF;
  v_path := 'users/' || v_uid::text;
  PERFORM pg_advisory_xact_lock(hashtext('sefta.username:' || v_username));
  IF sefta_private.admin_username_taken(v_username, v_path) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'اسم المستخدم مستخدم من حساب آخر.';
  END IF;
  PERFORM sefta_private.set_auth_password(v_uid, v_password);
  DELETE FROM auth.sessions s WHERE s.user_id = v_uid AND s.id::text <> coalesce(auth.jwt() ->> 'session_id', '');
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('username', v_username, 'role', 'superAdmin', 'isActive', true, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.path = v_path;
  RETURN jsonb_build_object('username', v_username);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.looks_like_uuid(text), sefta_private.record_text(jsonb, text),
  sefta_private.is_protected_admin_record(text, jsonb), sefta_private.require_super_admin(),
  sefta_private.admin_username_taken(text, text), sefta_private.admin_create_user_account(text, text, jsonb, boolean),
  sefta_private.admin_delete_user_account(text, text), public.sefta_admin_protected_identities_v1(),
  public.sefta_admin_update_credentials_v1(text, text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.looks_like_uuid(text), sefta_private.record_text(jsonb, text),
  sefta_private.is_protected_admin_record(text, jsonb), sefta_private.require_super_admin(),
  sefta_private.admin_username_taken(text, text)
  TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION public.sefta_admin_protected_identities_v1(), public.sefta_admin_update_credentials_v1(text, text)
  TO authenticated;
