-- The school owners' accounts (role investor), made and changed by the system administrator only, each
-- in one transaction (an account never stays half-made: sign-in account, profile and school links
-- together):
--
--   sefta_admin_create_investor_v1(name, username, password, school ids)     an owner's main account
--   sefta_admin_update_investor_v1(id, name, password, school ids)           its name, schools, password (the
--                                           whole list; kept for older clients)
--   sefta_admin_investor_save_v1(id, changes, read, add, remove, password)  the owners' dialog's edit: the fields
--                                           it changed judged against the values read, schools added and removed
--   sefta_admin_delete_investor_v1(id)                                       its profile; schools detached
--   sefta_admin_create_investor_administration_v1(id, school, name, username, password)
--                                           a separate sign-in bound to one of the owner's schools
--   sefta_admin_create_investor_monitor_v1(id, name, username, password)
--                                           the owner's one read-only follow-up account
--
-- Passwords go to the sign-in account only (bcrypt); no document holds one. An owner's main account is
-- a users record of role investor that is neither an administration nor a founder. A school is
-- detached from an owner (investorId and investorName removed) only while the owner or one of its
-- administrations holds it, never when another owner has taken it since.

-- The live users record of an owner's main account, locked for the caller's transaction; raises when
-- the id names anything else.
CREATE OR REPLACE FUNCTION sefta_private.investor_main_record(p_investor_id text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(p_investor_id);
  v_data jsonb;
BEGIN
  IF v_id = '' OR position('/' IN v_id) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف المستثمر غير صالح';
  END IF;
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.path = 'users/' || v_id AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL OR sefta_private.record_text(v_data, 'role') <> 'investor' THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'حساب المستثمر غير موجود';
  END IF;
  IF coalesce(v_data -> 'isInvestorAdministration' = 'true'::jsonb, false) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'هذا حساب إدارة تابع لمستثمر، وليس الحساب الرئيسي';
  END IF;
  IF coalesce(v_data -> 'isFounder' = 'true'::jsonb, false)
     OR sefta_private.trim_ws(sefta_private.record_text(v_data, 'appRole')) = 'founder'
     OR sefta_private.trim_ws(sefta_private.record_text(v_data, 'accountType')) = 'founder' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'هذا حساب مؤسس ويُدار من صفحة المؤسسين';
  END IF;
  RETURN v_data;
END
$$;

-- fullName, else name (trimmed), else the fallback.
CREATE OR REPLACE FUNCTION sefta_private.investor_display_name(p_data jsonb, p_fallback text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.trim_ws(sefta_private.record_text(p_data, 'fullName')), ''),
                  nullif(sefta_private.trim_ws(sefta_private.record_text(p_data, 'name')), ''), p_fallback)
$$;

-- The non-empty entries of a list value as texts, in order, each once (anything but a list: none).
CREATE OR REPLACE FUNCTION sefta_private.investor_text_list(p_value jsonb) RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(array_agg(f.v ORDER BY f.ord), '{}')
    FROM (SELECT DISTINCT ON (e.v) e.v, e.ord
            FROM (SELECT x.value #>> '{}' AS v, x.ord
                    FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_value) = 'array' THEN p_value ELSE '[]'::jsonb END)
                         WITH ORDINALITY AS x(value, ord)
                   WHERE jsonb_typeof(x.value) IN ('string', 'number')) e
           WHERE sefta_private.trim_ws(e.v) <> ''
           ORDER BY e.v, e.ord) f
$$;

CREATE OR REPLACE FUNCTION sefta_private.investor_require_password(p_password text) RETURNS text
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF length(sefta_private.trim_ws(coalesce(p_password, ''))) < 6 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'كلمة المرور يجب ألا تقل عن 6 أحرف';
  END IF;
  RETURN sefta_private.trim_ws(p_password);
END
$$;

-- Points the owner's chosen schools at it and detaches the schools it no longer has. p_ids: the new
-- list; p_previous: the stored one. Ids of schools that do not exist are skipped.
CREATE OR REPLACE FUNCTION sefta_private.investor_relink_schools(p_investor_id text, p_name text, p_ids text[],
                                                                 p_previous text[]) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('investorId', p_investor_id, 'investorName', p_name, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'schools' AND d.document_id = ANY (p_ids)
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  PERFORM sefta_private.investor_detach_schools(p_investor_id,
                                                ARRAY(SELECT x FROM unnest(p_previous) x WHERE NOT x = ANY (p_ids)));
END
$$;

-- Removes investorId and investorName from those of the schools that the owner or one of its
-- administrations holds.
CREATE OR REPLACE FUNCTION sefta_private.investor_detach_schools(p_investor_id text, p_ids text[]) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_count integer;
BEGIN
  UPDATE public.sefta_documents d
     SET data = (d.data - 'investorId' - 'investorName') || jsonb_build_object('updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'schools' AND d.document_id = ANY (p_ids)
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND (sefta_private.record_text(d.data, 'investorId') IN ('', p_investor_id)
          OR EXISTS (SELECT 1 FROM public.sefta_documents a
                      WHERE a.collection_path = 'users'
                        AND a.document_id = sefta_private.record_text(d.data, 'investorId')
                        AND a.data @> '{"isInvestorAdministration": true}'::jsonb
                        AND sefta_private.trim_ws(sefta_private.record_text(a.data, 'parentInvestorId')) = p_investor_id));
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

-- The names of the live schools among the ids, in name order ("" for a school without a name).
CREATE OR REPLACE FUNCTION sefta_private.investor_school_names(p_ids text[]) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(jsonb_agg(s.name ORDER BY s.name COLLATE "C", s.id), '[]'::jsonb)
    FROM (SELECT d.document_id AS id, sefta_private.record_text(d.data, 'name') AS name
            FROM public.sefta_documents d
           WHERE d.collection_path = 'schools' AND d.document_id = ANY (p_ids)
             AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) s
$$;

-- Raises unless every id of p_ids that is not in p_kept names a live school, and the list is not empty.
CREATE OR REPLACE FUNCTION sefta_private.investor_check_schools(p_ids text[], p_kept text[]) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF cardinality(p_ids) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرسة واحدة على الأقل للمستثمر';
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(p_ids) x
              WHERE NOT x = ANY (p_kept)
                AND NOT EXISTS (SELECT 1 FROM public.sefta_documents d
                                 WHERE d.collection_path = 'schools' AND d.document_id = x
                                   AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb)) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'إحدى المدارس المختارة غير موجودة';
  END IF;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- A new owner: its sign-in account (the username's login e-mail, the typed password), users/<uid>
-- with the owner's fields, and its schools pointed at it. Returns {"uid", "schoolIds", "schoolNames"}.
CREATE OR REPLACE FUNCTION public.sefta_admin_create_investor_v1(p_name text, p_username text, p_password text,
                                                                 p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_name text := sefta_private.trim_ws(coalesce(p_name, ''));
  v_username text := lower(sefta_private.trim_ws(coalesce(p_username, '')));
  v_password text;
  v_ids text[] := sefta_private.investor_text_list(p_school_ids);
  v_names jsonb;
  v_created jsonb;
  v_uid text;
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF v_name = '' OR v_username = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المستثمر واسم المستخدم';
  END IF;
  v_password := sefta_private.investor_require_password(p_password);
  PERFORM sefta_private.investor_check_schools(v_ids, '{}');
  v_names := sefta_private.investor_school_names(v_ids);
  v_created := sefta_private.admin_create_user_account(
    sefta_private.username_to_email(v_username), v_password,
    jsonb_build_object('fullName', v_name, 'name', v_name, 'username', v_username, 'role', 'investor',
                       'investorAccountType', 'parent', 'isInvestorAdministration', false,
                       'schoolIds', to_jsonb(v_ids), 'schoolNames', v_names,
                       'isActive', true, 'mustChangePassword', false),
    false);
  v_uid := v_created ->> 'uid';
  PERFORM sefta_private.investor_relink_schools(v_uid, v_name, v_ids, '{}');
  RETURN jsonb_build_object('uid', v_uid, 'schoolIds', to_jsonb(v_ids), 'schoolNames', v_names);
END
$$;

-- An owner's changes: its name, its schools (the new list in the caller's order; the schools it no
-- longer has are detached) and, when p_password is not empty, its sign-in password (the owner's other
-- sessions end). isActive becomes true again. Username and login e-mail stay. Returns
-- {"schoolIds", "schoolNames", "passwordChanged"}.
CREATE OR REPLACE FUNCTION public.sefta_admin_update_investor_v1(p_investor_id text, p_name text, p_password text,
                                                                 p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_investor_id, ''));
  v_name text := sefta_private.trim_ws(coalesce(p_name, ''));
  v_data jsonb;
  v_previous text[];
  v_ids text[] := sefta_private.investor_text_list(p_school_ids);
  v_names jsonb;
  v_account uuid;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_email text;
BEGIN
  PERFORM sefta_private.require_super_admin();
  v_data := sefta_private.investor_main_record(v_id);
  IF v_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المستثمر';
  END IF;
  v_previous := sefta_private.investor_text_list(v_data -> 'schoolIds');
  PERFORM sefta_private.investor_check_schools(v_ids, v_previous);
  v_names := sefta_private.investor_school_names(v_ids);
  IF sefta_private.trim_ws(coalesce(p_password, '')) <> '' THEN
    SELECT u.id INTO v_account FROM auth.users u
     WHERE u.deleted_at IS NULL
       AND (u.id::text = lower(v_id)
            OR u.id::text = lower(sefta_private.record_text(v_data, 'uid')))
     LIMIT 1;
    IF v_account IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'لا يوجد حساب دخول لهذا المستثمر لتغيير كلمة مروره';
    END IF;
    PERFORM sefta_private.set_auth_password(v_account, sefta_private.investor_require_password(p_password));
    DELETE FROM auth.sessions s WHERE s.user_id = v_account;
  END IF;
  v_email := sefta_private.trim_ws(sefta_private.record_text(v_data, 'email'));
  IF v_email = '' THEN
    v_email := sefta_private.username_to_email(sefta_private.record_text(v_data, 'username'));
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('uid', v_id, 'fullName', v_name, 'name', v_name, 'email', v_email,
                                             'role', 'investor', 'investorAccountType', 'parent',
                                             'isInvestorAdministration', false,
                                             'schoolIds', to_jsonb(v_ids), 'schoolNames', v_names,
                                             'isActive', true, 'mustChangePassword', false, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.path = 'users/' || v_id;
  PERFORM sefta_private.investor_relink_schools(v_id, v_name, v_ids, v_previous);
  RETURN jsonb_build_object('schoolIds', to_jsonb(v_ids), 'schoolNames', v_names, 'passwordChanged', v_account IS NOT NULL);
END
$$;

-- The owners' dialog's edit of a main account read earlier (docs/backend.md, "Writes done twice"): p_changes the keys
-- of fullName and name the dialog changed, p_read the values it read for them and for isActive and
-- mustChangePassword; p_add / p_remove the schools ticked and unticked (JSON lists of ids), applied to the list as
-- stored, so a school another administrator linked or unlinked meanwhile keeps that change; p_password a new
-- password, empty to keep it. Every edit makes the account active and clears a forced password change, judged like
-- the typed fields: a key whose stored value is no longer the one read (another administrator switched the account
-- off, renamed it) refuses the whole save with 40001 and nothing is stored. Under the owner's lock, then each
-- school's in id order: an added school is pointed at the owner (taken from whoever held it); a kept school is
-- renamed only while the owner holds it (or nobody does), so an administration's school or one another owner took
-- since stays theirs; a removed one is detached while the owner or one of its administrations holds it. A retry of a
-- save that went through writes nothing (the same password is not set again). Answers
-- {written, schoolIds, schoolNames, passwordChanged}.
CREATE OR REPLACE FUNCTION public.sefta_admin_investor_save_v1(p_investor_id text, p_changes jsonb, p_read jsonb,
                                                               p_add jsonb, p_remove jsonb, p_password text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_investor_id, ''));
  v_path text;
  v_data jsonb;
  v_changes jsonb := '{}'::jsonb;
  v_key text;
  v_patch jsonb;
  v_previous text[];
  v_ids text[];
  v_added text[] := '{}';
  v_removed text[] := '{}';
  v_x text;
  v_names jsonb;
  v_name text;
  v_email text;
  v_password text := sefta_private.trim_ws(coalesce(p_password, ''));
  v_account uuid;
  v_password_changed boolean := false;
  v_written boolean;
  v_school jsonb;
  v_holder text;
BEGIN
  PERFORM sefta_private.require_super_admin();
  IF v_id = '' OR position('/' IN v_id) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرّف المستثمر غير صالح';
  END IF;
  PERFORM sefta_private.checked_save_shape(p_changes, p_read, '{"fullName": "string", "name": "string"}'::jsonb,
                                           'بيانات المستثمر غير صالحة');
  PERFORM sefta_private.require_list_changes(p_add, p_remove, 'قائمة المدارس غير صالحة');
  FOR v_key IN SELECT jsonb_object_keys(p_changes) LOOP
    IF sefta_private.trim_ws(p_changes ->> v_key) = '' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المستثمر';
    END IF;
    v_changes := v_changes || jsonb_build_object(v_key, sefta_private.trim_ws(p_changes ->> v_key));
  END LOOP;
  IF v_password <> '' THEN
    v_password := sefta_private.investor_require_password(v_password);
  END IF;

  v_path := 'users/' || v_id;
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  IF NOT EXISTS (SELECT 1 FROM public.sefta_documents d
                  WHERE d.path = v_path AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'حُذف حساب المستثمر منذ فتحه، أعد التحميل';
  END IF;
  v_data := sefta_private.investor_main_record(v_id);
  v_patch := sefta_private.read_copy_patch(v_data, v_changes || '{"isActive": true, "mustChangePassword": false}'::jsonb,
                                           p_read, 'تغيّر حساب المستثمر منذ فتحه، أعد التحميل');

  v_previous := sefta_private.investor_text_list(v_data -> 'schoolIds');
  v_ids := v_previous;
  FOREACH v_x IN ARRAY sefta_private.investor_text_list(p_remove) LOOP
    CONTINUE WHEN NOT v_x = ANY (v_ids);
    v_ids := array_remove(v_ids, v_x);
    v_removed := v_removed || v_x;
  END LOOP;
  FOREACH v_x IN ARRAY sefta_private.investor_text_list(p_add) LOOP
    CONTINUE WHEN v_x = ANY (v_ids);
    v_ids := v_ids || v_x;
    v_added := v_added || v_x;
    v_removed := array_remove(v_removed, v_x);
  END LOOP;
  PERFORM sefta_private.investor_check_schools(v_ids, v_previous);
  v_names := sefta_private.investor_school_names(v_ids);

  IF v_password <> '' THEN
    SELECT u.id INTO v_account FROM auth.users u
     WHERE u.deleted_at IS NULL
       AND (u.id::text = lower(v_id) OR u.id::text = lower(sefta_private.record_text(v_data, 'uid')))
     LIMIT 1;
    IF v_account IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'لا يوجد حساب دخول لهذا المستثمر لتغيير كلمة مروره';
    END IF;
    -- A retry after a lost answer finds the password set already: it is not set again and the owner's sessions stay.
    IF NOT EXISTS (SELECT 1 FROM auth.users u
                    WHERE u.id = v_account AND u.encrypted_password = extensions.crypt(v_password, u.encrypted_password)) THEN
      PERFORM sefta_private.set_auth_password(v_account, v_password);
      DELETE FROM auth.sessions s WHERE s.user_id = v_account;
      v_password_changed := true;
    END IF;
  END IF;

  v_email := sefta_private.trim_ws(sefta_private.record_text(v_data, 'email'));
  IF v_email = '' THEN
    v_email := sefta_private.username_to_email(sefta_private.record_text(v_data, 'username'));
  END IF;
  v_written := sefta_private.record_patch(v_path, v_data,
    v_patch || jsonb_build_object('uid', v_id, 'email', v_email, 'role', 'investor', 'investorAccountType', 'parent',
                                  'isInvestorAdministration', false, 'schoolIds', to_jsonb(v_ids), 'schoolNames', v_names),
    NULL);
  SELECT d.data INTO v_data FROM public.sefta_documents d WHERE d.path = v_path;
  v_name := sefta_private.investor_display_name(v_data, '');

  -- The schools' owner links, each under its school's lock (the one the school's own saves take), in id order.
  FOR v_x IN SELECT DISTINCT s FROM unnest(v_ids || v_removed) s ORDER BY s LOOP
    PERFORM pg_advisory_xact_lock(hashtextextended('schools/' || v_x, 0));
  END LOOP;
  FOREACH v_x IN ARRAY v_ids LOOP
    SELECT d.data INTO v_school FROM public.sefta_documents d
     WHERE d.path = 'schools/' || v_x AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb FOR UPDATE;
    CONTINUE WHEN v_school IS NULL;
    v_holder := sefta_private.trim_ws(sefta_private.record_text(v_school, 'investorId'));
    CONTINUE WHEN NOT (v_x = ANY (v_added) OR v_holder IN ('', v_id));
    v_written := sefta_private.record_patch('schools/' || v_x, v_school,
                   jsonb_build_object('investorId', v_id, 'investorName', v_name), NULL) OR v_written;
  END LOOP;
  IF cardinality(v_removed) > 0 THEN
    v_written := sefta_private.investor_detach_schools(v_id, v_removed) > 0 OR v_written;
  END IF;
  RETURN jsonb_build_object('written', v_written OR v_password_changed, 'schoolIds', to_jsonb(v_ids),
                            'schoolNames', v_names, 'passwordChanged', v_password_changed);
END
$$;

-- Deletes an owner's users record and detaches its schools, in one transaction. Its sign-in account,
-- its administrations and its monitor stay (a sign-in without a profile reaches no data). Returns
-- {"success": true, "detachedSchools": n}.
CREATE OR REPLACE FUNCTION public.sefta_admin_delete_investor_v1(p_investor_id text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_investor_id, ''));
  v_data jsonb;
  v_detached integer;
BEGIN
  PERFORM sefta_private.require_super_admin();
  v_data := sefta_private.investor_main_record(v_id);
  IF sefta_private.is_protected_admin_record(v_id, v_data) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حذف مدير النظام';
  END IF;
  v_detached := sefta_private.investor_detach_schools(v_id, sefta_private.investor_text_list(v_data -> 'schoolIds'));
  DELETE FROM public.sefta_documents d WHERE d.path = 'users/' || v_id;
  RETURN jsonb_build_object('success', true, 'detachedSchools', v_detached);
END
$$;

-- An owner's administration: a sign-in of role investor bound to one of the owner's schools, which
-- then names it (investorId) and its owner (parentInvestorId). The owner's record is not changed.
-- Returns {"uid", "schoolName"}.
CREATE OR REPLACE FUNCTION public.sefta_admin_create_investor_administration_v1(p_investor_id text, p_school_id text,
                                                                                p_name text, p_username text,
                                                                                p_password text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_investor_id, ''));
  v_school text := coalesce(p_school_id, '');
  v_name text := sefta_private.trim_ws(coalesce(p_name, ''));
  v_username text := lower(sefta_private.trim_ws(coalesce(p_username, '')));
  v_password text;
  v_data jsonb;
  v_owner_name text;
  v_school_data jsonb;
  v_school_name text;
  v_uid text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.require_super_admin();
  v_data := sefta_private.investor_main_record(v_id);
  v_owner_name := sefta_private.investor_display_name(v_data, 'المستثمر');
  IF v_name = '' OR v_username = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم الإدارة واسم المستخدم';
  END IF;
  v_password := sefta_private.investor_require_password(p_password);
  IF NOT v_school = ANY (sefta_private.investor_text_list(v_data -> 'schoolIds')) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرسة المختارة ليست من مدارس المستثمر';
  END IF;
  SELECT d.data INTO v_school_data FROM public.sefta_documents d
   WHERE d.collection_path = 'schools' AND d.document_id = v_school
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_school_data IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرسة المختارة غير موجودة';
  END IF;
  v_school_name := coalesce(nullif(sefta_private.trim_ws(sefta_private.record_text(v_school_data, 'name')), ''), 'مدرسة');
  v_uid := sefta_private.admin_create_user_account(
    sefta_private.username_to_email(v_username), v_password,
    jsonb_build_object('fullName', v_name, 'name', v_name, 'username', v_username, 'role', 'investor',
                       'investorAccountType', 'administration', 'isInvestorAdministration', true,
                       'parentInvestorId', v_id, 'parentInvestorName', v_owner_name,
                       'schoolId', v_school, 'schoolName', v_school_name,
                       'schoolIds', jsonb_build_array(v_school), 'schoolNames', jsonb_build_array(v_school_name),
                       'isActive', true, 'mustChangePassword', false),
    false) ->> 'uid';
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('investorId', v_uid, 'investorName', v_name, 'parentInvestorId', v_id,
                                             'parentInvestorName', v_owner_name, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'schools' AND d.document_id = v_school;
  RETURN jsonb_build_object('uid', v_uid, 'schoolName', v_school_name);
END
$$;

-- The owner's one monitor: a read-only follow-up account (role monitor) whose scope is the owner's
-- schools, copied at creation. Refused when the owner has one already. Returns {"uid"}.
CREATE OR REPLACE FUNCTION public.sefta_admin_create_investor_monitor_v1(p_investor_id text, p_name text,
                                                                         p_username text, p_password text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_investor_id, ''));
  v_name text := sefta_private.trim_ws(coalesce(p_name, ''));
  v_username text := lower(sefta_private.trim_ws(coalesce(p_username, '')));
  v_password text;
  v_data jsonb;
  v_owner_name text;
  v_ids text[];
  v_names text[];
  v_profile jsonb;
BEGIN
  PERFORM sefta_private.require_super_admin();
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.path = 'users/' || v_id AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF coalesce(v_data -> 'isInvestorAdministration' = 'true'::jsonb, false) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حساب المتابعة يُنشأ من الحساب الرئيسي للمستثمر فقط.';
  END IF;
  v_data := sefta_private.investor_main_record(v_id);
  v_owner_name := sefta_private.investor_display_name(v_data, 'المستثمر');
  IF v_name = '' OR v_username = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المتابع واسم المستخدم';
  END IF;
  v_password := sefta_private.investor_require_password(p_password);
  -- The owner's record is locked above, so two administrators cannot give it two monitors.
  IF EXISTS (SELECT 1 FROM public.sefta_documents d
              WHERE d.collection_path = 'users' AND d.data @> jsonb_build_object('monitorInvestorId', v_id)
                AND sefta_private.record_text(d.data, 'role') = 'monitor'
                AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'لهذا المستثمر حساب متابعة سابق';
  END IF;
  v_ids := sefta_private.investor_text_list(v_data -> 'schoolIds');
  v_names := sefta_private.investor_text_list(v_data -> 'schoolNames');
  IF cardinality(v_ids) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا توجد مدارس مرتبطة بهذا المستثمر';
  END IF;
  v_profile := jsonb_build_object('fullName', v_name, 'name', v_name, 'username', v_username, 'role', 'monitor',
                                  'monitorInvestorId', v_id, 'monitorInvestorName', v_owner_name,
                                  'monitorScopeType', 'parent', 'readOnly', true,
                                  'schoolIds', to_jsonb(v_ids), 'schoolNames', to_jsonb(v_names),
                                  'isActive', true, 'mustChangePassword', false);
  IF cardinality(v_ids) = 1 THEN
    v_profile := v_profile || jsonb_build_object('schoolId', v_ids[1]);
  END IF;
  IF cardinality(v_names) = 1 THEN
    v_profile := v_profile || jsonb_build_object('schoolName', v_names[1]);
  END IF;
  RETURN jsonb_build_object('uid', sefta_private.admin_create_user_account(
    sefta_private.username_to_email(v_username), v_password, v_profile, false) ->> 'uid');
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.investor_main_record(text), sefta_private.investor_display_name(jsonb, text),
  sefta_private.investor_text_list(jsonb), sefta_private.investor_require_password(text),
  sefta_private.investor_relink_schools(text, text, text[], text[]), sefta_private.investor_detach_schools(text, text[]),
  sefta_private.investor_school_names(text[]), sefta_private.investor_check_schools(text[], text[]),
  public.sefta_admin_create_investor_v1(text, text, text, jsonb),
  public.sefta_admin_update_investor_v1(text, text, text, jsonb),
  public.sefta_admin_investor_save_v1(text, jsonb, jsonb, jsonb, jsonb, text),
  public.sefta_admin_delete_investor_v1(text),
  public.sefta_admin_create_investor_administration_v1(text, text, text, text, text),
  public.sefta_admin_create_investor_monitor_v1(text, text, text, text)
  FROM PUBLIC, anon, authenticated;
-- Each procedure checks the caller itself (require_super_admin); the helpers stay the server's own.
GRANT EXECUTE ON FUNCTION public.sefta_admin_create_investor_v1(text, text, text, jsonb),
  public.sefta_admin_update_investor_v1(text, text, text, jsonb),
  public.sefta_admin_investor_save_v1(text, jsonb, jsonb, jsonb, jsonb, text),
  public.sefta_admin_delete_investor_v1(text),
  public.sefta_admin_create_investor_administration_v1(text, text, text, text, text),
  public.sefta_admin_create_investor_monitor_v1(text, text, text, text)
  TO authenticated;
