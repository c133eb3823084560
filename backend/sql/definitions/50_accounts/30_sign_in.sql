-- The procedures of sign-in and accounts. Each checks its caller; each is granted one by one.
--
--   sefta_find_login_v1(p_identifier)            anon, authenticated: what sign-in needs of a users record
--   sefta_claim_legacy_account_v1(p_identifier,  anon, authenticated: a record without an account gets one,
--                                 p_password)    only with the password it stores
--   sefta_sync_my_profile_v1()                   authenticated: the caller's own record made consistent with
--                                                the account (and the administrator e-mail promoted)
--   sefta_sync_school_contact_v1(p_school_ids)   authenticated: manager / owner names written to the
--                                                caller's own schools
--   sefta_record_student_activity_v1()           authenticated students: lastSeenAt on users and students
--
-- Passwords longer than 72 bytes are refused where accounts are made, as the auth service refuses
-- them (bcrypt would silently cut them).
--
-- The profile sync takes a record over by e-mail, and promotes the administrator's e-mail, only for
-- accounts an entitled creator made. An account's e-mail says nothing about who may hold that
-- record: with public sign-up switched on, anybody registers any e-mail, and a manager may create an
-- account under the e-mail of a record outside their schools. So the server looks at how the account
-- was made. The account functions record it in app_metadata (which no user can change):
--   created_by_role        'first-start' | 'service' | 'superAdmin' | 'manager'
--   created_for_school_ids the schools a manager created the account for
-- and the sync honours
--   * the move of a record found by e-mail: accounts made at first start, by the service role or by
--     the system administrator take any record; accounts a manager made take a teacher or student
--     record whose schools are all among those the account was made for; others take none (a record
--     with a stored password is claimed with that password instead);
--   * the administrator promotion: accounts made at first start, by the service role or by the
--     system administrator.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The account id a record names: uid, else userUid, else '' (JSON null counts as missing).
CREATE OR REPLACE FUNCTION sefta_private.users_account_id(p_data jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(p_data -> 'uid', 'null'::jsonb) #>> '{}', nullif(p_data -> 'userUid', 'null'::jsonb) #>> '{}', '')
$$;

-- True when the record already belongs to a live backend account: it is stored under that account's
-- id, or names it as its account id.
CREATE OR REPLACE FUNCTION sefta_private.users_record_has_account(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM auth.users u
                  WHERE u.deleted_at IS NULL
                    AND u.id::text IN (lower(p_document_id), lower(sefta_private.users_account_id(p_data))))
$$;

-- The users record a username or e-mail signs in with, found the way the sign-in page looks it up:
-- an identifier with "@" by e-mail first; then by username; then by the username's login e-mail.
-- When several records match, one that already has its backend account wins, then the oldest.
CREATE OR REPLACE FUNCTION sefta_private.find_users_record(p_identifier text)
RETURNS TABLE (path text, document_id text, data jsonb)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  k text := lower(sefta_private.trim_ws(p_identifier));
  v_probe jsonb;
BEGIN
  IF k = '' THEN
    RETURN;
  END IF;
  FOREACH v_probe IN ARRAY ARRAY[
      CASE WHEN position('@' IN k) > 0 THEN jsonb_build_object('email', k) END,
      jsonb_build_object('username', k),
      jsonb_build_object('email', sefta_private.username_to_email(k))] LOOP
    CONTINUE WHEN v_probe IS NULL;
    RETURN QUERY
      SELECT d.path, d.document_id, d.data
        FROM public.sefta_documents d
       WHERE d.collection_path = 'users'
         AND d.data @> v_probe
         AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       ORDER BY sefta_private.users_record_has_account(d.document_id, d.data) DESC, d.created_at, d.document_id
       LIMIT 1;
    IF FOUND THEN
      RETURN;
    END IF;
  END LOOP;
END
$$;

-- The e-mail a record signs in with: its own e-mail when that holds "@", else the typed identifier's
-- login e-mail.
CREATE OR REPLACE FUNCTION sefta_private.users_sign_in_email(p_data jsonb, p_identifier text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT CASE WHEN position('@' IN e) > 0 THEN e ELSE sefta_private.username_to_email(p_identifier) END
    FROM (SELECT lower(sefta_private.trim_ws(CASE WHEN jsonb_typeof(p_data -> 'email') IN ('string', 'number')
                                                  THEN p_data ->> 'email' END)) AS e) s
$$;

-- Creates a backend account (confirmed, e-mail/password) and returns its id. The password is stored
-- as a bcrypt hash, the form the auth service checks. An e-mail in use raises unique_violation.
-- Only the server calls this (the account functions, the claim and the first start). On a hosted project the auth
-- service's own tables are there too: the account then also gets the instance id and the empty token texts that
-- service reads (it refuses NULL in them) and its e-mail identity, as the service's admin interface makes them.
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
  -- The id is made here: the auth service's own table has no default for it.
  INSERT INTO auth.users (id, aud, role, email, encrypted_password, email_confirmed_at, raw_app_meta_data,
                          raw_user_meta_data, created_at, updated_at)
  VALUES (gen_random_uuid(), 'authenticated', 'authenticated', v_email, extensions.crypt(v_password, extensions.gen_salt('bf', 10)), now(),
          '{"provider":"email","providers":["email"]}'::jsonb
            || CASE WHEN jsonb_typeof(p_app_metadata) = 'object' THEN p_app_metadata ELSE '{}'::jsonb END,
          CASE WHEN jsonb_typeof(p_user_metadata) = 'object' THEN p_user_metadata ELSE '{}'::jsonb END,
          now(), now())
  RETURNING id INTO v_id;
  IF EXISTS (SELECT 1 FROM pg_catalog.pg_attribute a
              WHERE a.attrelid = 'auth.users'::regclass AND a.attname = 'confirmation_token' AND NOT a.attisdropped) THEN
    EXECUTE 'UPDATE auth.users SET instance_id = ''00000000-0000-0000-0000-000000000000'', confirmation_token = '''','
            ' recovery_token = '''', email_change_token_new = '''', email_change = '''' WHERE id = $1'
      USING v_id;
  END IF;
  IF to_regclass('auth.identities') IS NOT NULL THEN
    EXECUTE 'INSERT INTO auth.identities (provider_id, user_id, identity_data, provider, last_sign_in_at, created_at, updated_at)'
            ' VALUES ($1::text, $1, jsonb_build_object(''sub'', $1::text, ''email'', $2, ''email_verified'', true,'
            ' ''phone_verified'', false), ''email'', now(), now(), now())'
      USING v_id, v_email;
  END IF;
  RETURN v_id;
END
$$;

-- Sets an account's password (bcrypt, trimmed, 6 to 72 bytes). Server only.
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

-- Why the caller may not create the account described by p_account ({role, schoolId, schoolIds}) with
-- e-mail p_email, or null when they may. The system administrator creates any account; a manager
-- creates teacher and student accounts of their own schools, the accounts department (not founders)
-- student accounts of its own schools. Runs as the caller.
CREATE OR REPLACE FUNCTION sefta_private.account_creation_refusal(p_email text, p_account jsonb) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_account jsonb := CASE WHEN jsonb_typeof(p_account) = 'object' THEN p_account ELSE '{}'::jsonb END;
  v_ids text[];
BEGIN
  IF NOT sefta_private.caller_is_active() THEN
    RETURN 'هذا الحساب معطل';
  END IF;
  IF sefta_private.is_super_admin() THEN
    RETURN NULL;
  END IF;
  IF lower(sefta_private.trim_ws(p_email)) = sefta_private.admin_login_email() THEN
    RETURN 'هذا البريد محجوز لحساب مدير النظام';
  END IF;
  IF sefta_private.caller_role() = 'manager' THEN
    v_ids := sefta_private.profile_school_ids(v_account);
    IF coalesce(v_account ->> 'role', '') NOT IN ('teacher', 'student') THEN
      RETURN 'يمكن لمدير المدرسة إنشاء حسابات المعلمين والطلاب فقط';
    END IF;
    IF cardinality(v_ids) = 0 OR NOT v_ids <@ sefta_private.caller_school_ids() THEN
      RETURN 'يمكن لمدير المدرسة إنشاء الحسابات في مدارسه فقط';
    END IF;
    RETURN NULL;
  END IF;
  -- The accounts department (not founders) makes the app accounts of its own schools' students.
  IF sefta_private.caller_role() = 'investor' AND NOT sefta_private.caller_is_founder()
     AND coalesce(v_account ->> 'role', '') = 'student' THEN
    v_ids := sefta_private.profile_school_ids(v_account);
    IF cardinality(v_ids) = 0 OR NOT v_ids <@ sefta_private.caller_school_ids() THEN
      RETURN 'يمكن للحسابات إنشاء حسابات طلاب مدارسها فقط';
    END IF;
    RETURN NULL;
  END IF;
  RETURN 'لا يحق لك إنشاء حسابات الدخول';
END
$$;

-- True when the server made account p_uid for a teacher or student whose schools (all of them, at
-- least one) are the caller's: app_metadata.created_for_role and created_for_school_ids, written by
-- the account functions when the account was made (no user can change app_metadata).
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

-- Why the caller may not set the password of account p_uid, or null when they may: the account
-- itself, the system administrator, or a manager for an account the server made for a teacher or
-- student of their own schools whose record they manage now (a record alone is not enough: it says
-- what somebody wrote, the account's app_metadata what the server made it for). Runs as the caller.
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

-- How an account was made ('' when not by an entitled creator).
CREATE OR REPLACE FUNCTION sefta_private.account_made_by(p_uid uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce((SELECT CASE
                            WHEN u.raw_app_meta_data ->> 'created_by_role' IN ('first-start', 'service', 'superAdmin', 'manager')
                              THEN u.raw_app_meta_data ->> 'created_by_role'
                            WHEN u.raw_app_meta_data ->> 'created_by' = 'first-start' THEN 'first-start'
                          END
                     FROM auth.users u WHERE u.id = p_uid AND u.deleted_at IS NULL), '')
$$;

-- True for the account the first start made (app_metadata created_by and created_by_role both
-- 'first-start', written by the server at first start; on a hosted project the operator sets them on
-- the administrator's account through the auth service's admin interface). The only account the
-- profile sync makes system administrator.
CREATE OR REPLACE FUNCTION sefta_private.is_first_start_account(p_uid uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM auth.users u
                  WHERE u.id = p_uid AND u.deleted_at IS NULL
                    AND u.raw_app_meta_data ->> 'created_by' = 'first-start'
                    AND u.raw_app_meta_data ->> 'created_by_role' = 'first-start')
$$;

-- Whether the account p_uid may take over the record p_data found by its e-mail.
CREATE OR REPLACE FUNCTION sefta_private.account_may_take_record(p_uid uuid, p_data jsonb) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_by text := sefta_private.account_made_by(p_uid);
  v_for jsonb;
  v_ids text[];
BEGIN
  IF v_by IN ('first-start', 'service', 'superAdmin') THEN
    RETURN true;
  END IF;
  IF v_by <> 'manager' OR coalesce(p_data ->> 'role', '') NOT IN ('teacher', 'student') THEN
    RETURN false;
  END IF;
  SELECT u.raw_app_meta_data -> 'created_for_school_ids' INTO v_for FROM auth.users u WHERE u.id = p_uid;
  IF jsonb_typeof(v_for) <> 'array' THEN
    RETURN false;
  END IF;
  v_ids := sefta_private.profile_school_ids(p_data);
  RETURN cardinality(v_ids) > 0
     AND v_ids <@ ARRAY(SELECT jsonb_array_elements_text(v_for));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.users_account_id(jsonb), sefta_private.users_record_has_account(text, jsonb),
  sefta_private.find_users_record(text), sefta_private.users_sign_in_email(jsonb, text),
  sefta_private.create_auth_user(text, text, jsonb, jsonb), sefta_private.set_auth_password(uuid, text),
  sefta_private.account_creation_refusal(text, jsonb), sefta_private.password_change_refusal(uuid),
  sefta_private.account_made_by(uuid), sefta_private.account_may_take_record(uuid, jsonb),
  sefta_private.account_made_for_caller_schools(uuid), sefta_private.is_first_start_account(uuid)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.users_account_id(jsonb), sefta_private.account_creation_refusal(text, jsonb),
  sefta_private.password_change_refusal(uuid), sefta_private.account_made_for_caller_schools(uuid)
  TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.is_first_start_account(uuid) TO service_role;

-- ---------------------------------------------------------------------------------------------
-- The sign-in lookup. Signed-out callers learn only what signing in needs:
--   {"found": false}
--   {"found": true,
--    "isActive": bool,               false: "هذا الحساب معطل", nothing else is said
--    "requiresAdminUsername": bool,  a superAdmin record looked up by another name than the
--                                    system-administrator username: "استخدم حساب مدير النظام الأصلي"
--    "hasAccount": bool,             the record already has its backend account; false: after a
--                                    failed sign-in the client may try sefta_claim_legacy_account_v1
--    "email": text}                  the e-mail to sign in with (only when active)
-- Neither the record's id, its role, names, schools nor anything stored about a password leaves.
-- An administrator's record is answered like any other (requiresAdminUsername stays in the answer
-- for the clients that read it and is always false): the answer does not tell which identifier is
-- the administrator's. The local server limits the calls per client address (as the password
-- grant); on a hosted project that belongs to the gateway in front.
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
REVOKE EXECUTE ON FUNCTION public.sefta_find_login_v1(text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_find_login_v1(text) TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- The claim of a record written before its owner had a backend account.
--
-- The client calls it after a password sign-in failed for a record whose lookup said hasAccount
-- false, with what the person typed. The server checks the typed password (trimmed) against the
-- hash the record stores; a record that stores none is never claimed. On success the backend
-- account is created with that password, the record is copied to users/<new account id> with its
-- guarded fields as stored (uid, email and username set to the account's), the old record is
-- soft-deleted and the student it belongs to (if any) is pointed at the new account. The client then
-- signs in with the returned e-mail and the same password.
--
-- Answers: {"claimed": true, "uid", "email"}; a wrong password answers
-- {"claimed": false, "error": "wrong-password", "message": "كلمة المرور غير صحيحة"} (an answer,
-- not an error, so that the failed attempt is counted: five within 15 minutes lock the record's
-- claim for the rest of that time). Every other refusal is an error with its message. Failed claims
-- per record are kept 15 minutes in sefta_private.legacy_claim_failures (migration 0052).
REVOKE ALL ON sefta_private.legacy_claim_failures FROM PUBLIC, anon, authenticated, service_role;

CREATE OR REPLACE FUNCTION public.sefta_claim_legacy_account_v1(p_identifier text, p_password text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  k text := lower(sefta_private.trim_ws(p_identifier));
  p text := sefta_private.trim_ws(p_password);
  r record;
  v_data jsonb;
  v_hash text;
  v_email text;
  v_uid uuid;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_new jsonb;
  v_username text;
BEGIN
  IF k = '' OR p = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المستخدم وكلمة المرور';
  END IF;
  SELECT * INTO r FROM sefta_private.find_users_record(k);
  IF r.path IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'User not found';
  END IF;
  -- One claim of a record at a time; a second one waits here and then finds it claimed.
  SELECT d.data INTO v_data FROM public.sefta_documents d WHERE d.path = r.path FOR UPDATE;
  IF v_data IS NULL OR coalesce(v_data -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'User not found';
  END IF;
  IF sefta_private.users_record_has_account(r.document_id, v_data) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'هذا الحساب مفعّل مسبقاً؛ سجّل الدخول بكلمة مروره';
  END IF;
  IF coalesce(v_data -> 'isActive', 'true'::jsonb) = 'false'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الحساب معطل';
  END IF;
  v_email := sefta_private.users_sign_in_email(v_data, k);
  IF coalesce(v_data ->> 'role', '') = 'superAdmin' OR v_email = sefta_private.admin_login_email() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'استخدم حساب مدير النظام الأصلي';
  END IF;
  SELECT h.password_hash INTO v_hash FROM sefta_private.user_password_hashes h WHERE h.path = r.path;
  IF v_hash IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501',
      MESSAGE = 'لا يمكن تفعيل هذا الحساب لأنه لا يحمل كلمة مرور محفوظة؛ اطلب من إدارة المدرسة إنشاء حساب الدخول';
  END IF;
  DELETE FROM sefta_private.legacy_claim_failures f
   WHERE f.failed_at < clock_timestamp() - interval '15 minutes';
  IF (SELECT count(*) FROM sefta_private.legacy_claim_failures f WHERE f.path = r.path) >= 5 THEN
    RAISE EXCEPTION USING ERRCODE = 'PT429', MESSAGE = 'محاولات خاطئة كثيرة لهذا الحساب؛ أعد المحاولة بعد ربع ساعة';
  END IF;
  IF extensions.crypt(p, v_hash) <> v_hash THEN
    INSERT INTO sefta_private.legacy_claim_failures (path, failed_at) VALUES (r.path, clock_timestamp());
    RETURN jsonb_build_object('claimed', false, 'error', 'wrong-password', 'message', 'كلمة المرور غير صحيحة');
  END IF;
  IF EXISTS (SELECT 1 FROM auth.users u WHERE lower(u.email) = v_email) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'يوجد حساب دخول بهذا البريد مسبقاً';
  END IF;

  v_uid := sefta_private.create_auth_user(v_email, p, jsonb_build_object('full_name',
             coalesce(nullif(v_data ->> 'fullName', ''), nullif(v_data ->> 'name', ''), k)),
             jsonb_build_object('claimed_from', r.path));
  v_username := CASE WHEN jsonb_typeof(v_data -> 'username') = 'string' THEN sefta_private.trim_ws(v_data ->> 'username')
                     WHEN position('@' IN k) = 0 THEN k ELSE '' END;
  v_new := (v_data - '_docId' - 'password' - 'platformPassword' - 'passwordHash' - 'userUid')
           || jsonb_build_object('uid', v_uid::text, 'email', v_email, 'username', v_username, 'updatedAt', v_now,
                                 'claimedFrom', r.document_id);
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('users/' || v_uid::text, 'users', v_uid::text, v_new, clock_timestamp());
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('_deleted', true, '_deletedAt', v_now, '_deletedBy', v_uid::text,
                                             'claimedBy', v_uid::text),
         updated_at = clock_timestamp()
   WHERE d.path = r.path;
  DELETE FROM sefta_private.user_password_hashes h WHERE h.path = r.path;
  DELETE FROM sefta_private.legacy_claim_failures f WHERE f.path = r.path;
  -- The student whose app account this was now points at the new account.
  IF coalesce(v_data ->> 'studentId', '') <> '' THEN
    UPDATE public.sefta_documents d
       SET data = d.data || jsonb_build_object('userUid', v_uid::text, 'updatedAt', v_now), updated_at = clock_timestamp()
     WHERE d.collection_path = 'students' AND d.document_id = v_data ->> 'studentId'
       AND coalesce(d.data ->> 'userUid', '') IN ('', r.document_id, sefta_private.users_account_id(v_data));
  END IF;
  RETURN jsonb_build_object('claimed', true, 'uid', v_uid::text, 'email', v_email);
END
$$;
REVOKE EXECUTE ON FUNCTION public.sefta_claim_legacy_account_v1(text, text) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_claim_legacy_account_v1(text, text) TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- The caller's own record, made consistent with the signed-in account (the server side of the
-- sign-in's profile sync and of the profile read):
--   * the session e-mail is the system-administrator login e-mail: the record gets role superAdmin,
--     the administrator username and isActive true (created when missing) - only the server promotes;
--   * no users/<uid> record yet: a live record under another id with the session's e-mail, which
--     belongs to no other account, is moved to users/<uid> (the old one soft-deleted);
--   * the record is normalised as the sign-in writes it: uid and e-mail of the account, trimmed
--     username, one display name in name and fullName, trimmed role (empty: "teacher"), isActive and
--     mustChangePassword as booleans; written (with updatedAt) only when something changes.
-- The move by e-mail and the promotion hold only for accounts an entitled creator made (above).
-- Returns the stored record's data, or null when the account has none.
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
  -- administrator's login e-mail: an e-mail match alone promotes nobody. The administrator username of
  -- the deployment settings names the record the first time only: a username the administrator chose
  -- since (sefta_admin_update_credentials_v1) stays the one that signs in.
  IF v_email <> '' AND v_email = sefta_private.admin_login_email() AND sefta_private.is_first_start_account(v_uid) THEN
    v_data := coalesce(v_data, jsonb_build_object('fullName', 'مدير النظام', 'name', 'مدير النظام'))
              || jsonb_build_object('role', 'superAdmin', 'isActive', true,
                                    'username', coalesce(nullif(lower(sefta_private.trim_ws(
                                                  CASE WHEN jsonb_typeof(v_data -> 'username') = 'string' THEN v_data ->> 'username' END)), ''),
                                                sefta_private.admin_username()));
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
REVOKE EXECUTE ON FUNCTION public.sefta_sync_my_profile_v1() FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_sync_my_profile_v1() TO authenticated;

-- ---------------------------------------------------------------------------------------------
-- The sign-in's write of the school contact: a manager's name, username and e-mail on the school of
-- their record (schoolId, trimmed); an owner's (role investor) name on each school of their
-- schoolIds (trimmed, blanks skipped). Everything written comes from the caller's own stored record
-- and account, never from the request. p_school_ids (a JSON list, or null for all) limits the
-- schools; naming a school the record does not cover is refused. Only existing, live school
-- documents are written. Returns {"updated": [ids]}.
CREATE OR REPLACE FUNCTION public.sefta_sync_school_contact_v1(p_school_ids jsonb DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_profile jsonb;
  v_role text;
  v_covered text[] := '{}';
  v_wanted text[];
  v_id text;
  v_email text;
  v_display text;
  v_patch jsonb;
  v_updated text[] := '{}';
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الحساب معطل';
  END IF;
  v_profile := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_role := sefta_private.trim_ws(v_profile ->> 'role');
  IF v_role = 'manager' AND sefta_private.trim_ws(v_profile ->> 'schoolId') <> '' THEN
    v_covered := ARRAY[sefta_private.trim_ws(v_profile ->> 'schoolId')];
  ELSIF v_role = 'investor' AND jsonb_typeof(v_profile -> 'schoolIds') = 'array' THEN
    SELECT coalesce(array_agg(t ORDER BY o), '{}') INTO v_covered
      FROM (SELECT sefta_private.trim_ws(e.value #>> '{}') AS t, min(e.o) AS o
              FROM jsonb_array_elements(v_profile -> 'schoolIds') WITH ORDINALITY AS e(value, o)
             WHERE jsonb_typeof(e.value) IN ('string', 'number')
             GROUP BY 1) s
     WHERE t <> '';
  END IF;

  IF p_school_ids IS NULL OR p_school_ids = 'null'::jsonb THEN
    v_wanted := v_covered;
  ELSIF jsonb_typeof(p_school_ids) <> 'array' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'p_school_ids must be a list of school ids';
  ELSE
    SELECT coalesce(array_agg(DISTINCT sefta_private.trim_ws(e #>> '{}')), '{}') INTO v_wanted
      FROM jsonb_array_elements(p_school_ids) e
     WHERE sefta_private.trim_ws(e #>> '{}') <> '';
    FOREACH v_id IN ARRAY v_wanted LOOP
      IF NOT v_id = ANY (v_covered) THEN
        RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = format('المدرسة %s ليست ضمن مدارس حسابك', v_id);
      END IF;
    END LOOP;
  END IF;

  v_email := coalesce(nullif(sefta_private.auth_email_of(v_uid::text), ''), v_profile ->> 'email', '');
  v_display := coalesce(nullif(v_profile -> 'fullName', 'null'::jsonb) #>> '{}', nullif(v_profile -> 'name', 'null'::jsonb) #>> '{}',
                        nullif(v_email, ''), 'مستخدم');
  IF v_role = 'manager' THEN
    v_patch := jsonb_build_object('managerId', v_uid::text, 'managerUid', v_uid::text, 'managerName', v_display,
                                  'managerUsername', sefta_private.trim_ws(v_profile ->> 'username'),
                                  'managerEmail', v_email, 'updatedAt', v_now);
  ELSE
    v_patch := jsonb_build_object('investorId', v_uid::text, 'investorName', v_display, 'updatedAt', v_now);
  END IF;
  FOREACH v_id IN ARRAY v_wanted LOOP
    UPDATE public.sefta_documents d SET data = d.data || v_patch, updated_at = clock_timestamp()
     WHERE d.collection_path = 'schools' AND d.document_id = v_id
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    IF FOUND THEN
      v_updated := v_updated || v_id;
    END IF;
  END LOOP;
  RETURN jsonb_build_object('updated', to_jsonb(v_updated));
END
$$;
REVOKE EXECUTE ON FUNCTION public.sefta_sync_school_contact_v1(jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_sync_school_contact_v1(jsonb) TO authenticated;

-- ---------------------------------------------------------------------------------------------
-- A student's use of the student app: lastSeenAt (server time) on the caller's users record and on
-- the students document the record names. Students only. Returns {"lastSeenAt": text}.
CREATE OR REPLACE FUNCTION public.sefta_record_student_activity_v1() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid uuid := auth.uid();
  v_profile jsonb;
  v_student text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الحساب معطل';
  END IF;
  v_profile := sefta_private.caller_profile();
  IF v_profile IS NULL OR lower(sefta_private.trim_ws(v_profile ->> 'role')) <> 'student' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تسجيل النشاط لحسابات الطلاب فقط';
  END IF;
  UPDATE public.sefta_documents d SET data = d.data || jsonb_build_object('lastSeenAt', v_now), updated_at = clock_timestamp()
   WHERE d.path = 'users/' || v_uid::text;
  v_student := sefta_private.trim_ws(v_profile ->> 'studentId');
  IF v_student <> '' THEN
    UPDATE public.sefta_documents d SET data = d.data || jsonb_build_object('lastSeenAt', v_now), updated_at = clock_timestamp()
     WHERE d.collection_path = 'students' AND d.document_id = v_student
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  END IF;
  RETURN jsonb_build_object('lastSeenAt', v_now);
END
$$;
REVOKE EXECUTE ON FUNCTION public.sefta_record_student_activity_v1() FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_record_student_activity_v1() TO authenticated;
