-- The profile sync takes a record over by e-mail, and promotes the administrator's e-mail, only for
-- accounts an entitled creator made.
--
-- An account's e-mail says nothing about who may hold that record: with public sign-up switched on,
-- anybody registers any e-mail, and a manager may create an account under the e-mail of a record
-- outside their schools. So the server looks at how the account was made. The account functions
-- record it in app_metadata (which no user can change):
--   created_by_role        'first-start' | 'service' | 'superAdmin' | 'manager'
--   created_for_school_ids the schools a manager created the account for
-- and the sync honours
--   * the move of a record found by e-mail: accounts made at first start, by the service role or by
--     the system administrator take any record; accounts a manager made take a teacher or student
--     record whose schools are all among those the account was made for; others take none (a record
--     with a stored password is claimed with that password instead);
--   * the administrator promotion: accounts made at first start, by the service role or by the
--     system administrator.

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

DO $$
BEGIN
  EXECUTE 'REVOKE EXECUTE ON FUNCTION sefta_private.account_made_by(uuid), sefta_private.account_may_take_record(uuid, jsonb) FROM PUBLIC, anon, authenticated';
END
$$;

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

  IF v_email <> '' AND v_email = sefta_private.admin_login_email()
     AND sefta_private.account_made_by(v_uid) IN ('first-start', 'service', 'superAdmin') THEN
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
