-- Teacher accounts and their assignments: the school's manager (or the system administrator) creates a teacher's
-- sign-in account, links and unlinks subjects and sections, moves a subject to another teacher, archives and restores
-- a teacher at the school, and adds a teacher of the school's other schools. Collection teacher_transfer_history
-- holds the record of every move and archive.
--
-- Teacher fields of users records (role, isActive, schoolId, schoolIds, schoolNames, archivedSchoolIds, assignments,
-- subjects, teacherLineageIds, and the soft-delete mark _deleted) are written only by the procedures below (and the
-- system administrator): a manager's direct write of one of them onto a teacher record is refused by the trigger at
-- the end, and so is a teacher's own write of the two keys the account rules of 50_accounts do not know
-- (archivedSchoolIds, teacherLineageIds).
--
-- One teacher per slot: a slot (school, subject, grade by id or name, section by id or name; texts compared trimmed
-- and in lower case) is held by one person. Every procedure that gives a slot to somebody takes one lock per school
-- first, then tests the stored records, so two managers linking one slot at the same moment run one after the other
-- and the second is refused.
--
-- teacher_transfer_history: read by the school's managers (and the administrator); written by nobody directly.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- A JSON value as text: strings as they are, numbers and booleans by their text, null/missing ''.
CREATE OR REPLACE FUNCTION sefta_private.teacher_text(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN ''
              WHEN jsonb_typeof(p_value) = 'string' THEN p_value #>> '{}'
              ELSE p_value::text END
$$;

-- The text trimmed and in lower case: how slots and identities are compared.
CREATE OR REPLACE FUNCTION sefta_private.teacher_norm(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT lower(sefta_private.trim_ws(sefta_private.teacher_text(p_value)))
$$;

-- Two assignment entries name the same slot: same school and subject, the same grade by id or by name and the same
-- section by id or by name.
CREATE OR REPLACE FUNCTION sefta_private.teacher_same_target(a jsonb, b jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.teacher_norm(a -> 'schoolId') = sefta_private.teacher_norm(b -> 'schoolId')
     AND sefta_private.teacher_norm(a -> 'subject') = sefta_private.teacher_norm(b -> 'subject')
     AND (sefta_private.teacher_norm(a -> 'gradeId') = sefta_private.teacher_norm(b -> 'gradeId')
          OR sefta_private.teacher_norm(a -> 'gradeName') = sefta_private.teacher_norm(b -> 'gradeName'))
     AND (sefta_private.teacher_norm(a -> 'sectionId') = sefta_private.teacher_norm(b -> 'sectionId')
          OR sefta_private.teacher_norm(a -> 'sectionName') = sefta_private.teacher_norm(b -> 'sectionName'))
$$;

-- Two entries are the same binding: schoolId, gradeId, sectionId and subject equal as text.
CREATE OR REPLACE FUNCTION sefta_private.teacher_same_entry(a jsonb, b jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.teacher_text(a -> 'schoolId') = sefta_private.teacher_text(b -> 'schoolId')
     AND sefta_private.teacher_text(a -> 'gradeId') = sefta_private.teacher_text(b -> 'gradeId')
     AND sefta_private.teacher_text(a -> 'sectionId') = sefta_private.teacher_text(b -> 'sectionId')
     AND sefta_private.teacher_text(a -> 'subject') = sefta_private.teacher_text(b -> 'subject')
$$;

-- The map entries of an assignments value, in order (not a list: none).
CREATE OR REPLACE FUNCTION sefta_private.teacher_entries(p_value jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(jsonb_agg(e.value ORDER BY e.ord), '[]'::jsonb)
    FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_value) = 'array' THEN p_value ELSE '[]'::jsonb END)
         WITH ORDINALITY AS e(value, ord)
   WHERE jsonb_typeof(e.value) = 'object'
$$;

-- A list of texts as an ordered set: the stored non-blank texts (as stored), each once, then the given value when it
-- is not blank and not there yet.
CREATE OR REPLACE FUNCTION sefta_private.teacher_list_add(p_list jsonb, p_value text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  WITH items AS (
    SELECT sefta_private.teacher_text(e.value) AS t, e.ord
      FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_list) = 'array' THEN p_list ELSE '[]'::jsonb END)
           WITH ORDINALITY AS e(value, ord)
    UNION ALL SELECT coalesce(p_value, ''), 1e9),
  firsts AS (SELECT t, min(ord) AS ord FROM items WHERE sefta_private.trim_ws(t) <> '' GROUP BY t)
  SELECT coalesce(jsonb_agg(to_jsonb(t) ORDER BY ord), '[]'::jsonb) FROM firsts
$$;

-- The list without one value.
CREATE OR REPLACE FUNCTION sefta_private.teacher_list_remove(p_list jsonb, p_value text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(jsonb_agg(e.value ORDER BY e.ord), '[]'::jsonb)
    FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_list) = 'array' THEN p_list ELSE '[]'::jsonb END)
         WITH ORDINALITY AS e(value, ord)
   WHERE sefta_private.teacher_text(e.value) <> p_value
$$;

-- The list with every text of p_extra appended that is not in it yet.
CREATE OR REPLACE FUNCTION sefta_private.teacher_list_union(p_list jsonb, p_extra jsonb) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_out jsonb := sefta_private.teacher_list_add(p_list, NULL);
  v_item jsonb;
BEGIN
  FOR v_item IN SELECT e FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_extra) = 'array' THEN p_extra ELSE '[]'::jsonb END) e LOOP
    v_out := sefta_private.teacher_list_add(v_out, sefta_private.teacher_text(v_item));
  END LOOP;
  RETURN v_out;
END
$$;

-- True when the list holds the value (compared as text).
CREATE OR REPLACE FUNCTION sefta_private.teacher_list_has(p_list jsonb, p_value text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_list) = 'array' THEN p_list ELSE '[]'::jsonb END) e
                  WHERE sefta_private.trim_ws(sefta_private.teacher_text(e)) = sefta_private.trim_ws(p_value))
$$;

-- The distinct trimmed non-empty values of one key over a list of entries, in first-seen order.
CREATE OR REPLACE FUNCTION sefta_private.teacher_entry_values(p_entries jsonb, p_key text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  WITH v AS (SELECT sefta_private.trim_ws(sefta_private.teacher_text(e.value -> p_key)) AS t, e.ord
               FROM jsonb_array_elements(sefta_private.teacher_entries(p_entries)) WITH ORDINALITY AS e(value, ord)),
       f AS (SELECT t, min(ord) AS ord FROM v WHERE t <> '' GROUP BY t)
  SELECT coalesce(jsonb_agg(to_jsonb(t) ORDER BY ord), '[]'::jsonb) FROM f
$$;

-- The caller keeps the teachers of this school: its active manager, or the system administrator.
CREATE OR REPLACE FUNCTION sefta_private.teacher_require_manager(p_school_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT (sefta_private.is_super_admin() OR sefta_private.caller_writes_structure_of(p_school_id)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة مدرسي المدرسة من صلاحية مدير المدرسة فقط';
  END IF;
END
$$;

-- The name of a live school (its label), or a refusal when there is no such school.
CREATE OR REPLACE FUNCTION sefta_private.teacher_school_name(p_school_id text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'schools' AND d.document_id = p_school_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_data IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرسة غير موجودة';
  END IF;
  RETURN sefta_private.school_label(v_data);
END
$$;

-- Slot changes of one school run one after the other.
CREATE OR REPLACE FUNCTION sefta_private.teacher_lock_school(p_school_id text) RETURNS void
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT pg_advisory_xact_lock(hashtext('sefta.teacher-slots:' || p_school_id))
$$;

-- The live users record of a teacher by document id, locked; a refusal when there is none or it is no teacher.
CREATE OR REPLACE FUNCTION sefta_private.teacher_locked_record(p_teacher_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = coalesce(p_teacher_id, '')
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL OR sefta_private.trim_ws(sefta_private.teacher_text(v_data -> 'role')) <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'لم يتم العثور على حساب المدرس';
  END IF;
  RETURN v_data;
END
$$;

-- Writes a users record's new data (the caller has checked everything).
CREATE OR REPLACE FUNCTION sefta_private.teacher_store(p_teacher_id text, p_data jsonb) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
  UPDATE public.sefta_documents d
     SET data = p_data || jsonb_build_object('updatedAt', sefta_private.iso_utc_text(clock_timestamp())),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'users' AND d.document_id = p_teacher_id
$$;

-- The document ids of the live teacher records of one person: the record itself and every record with the same uid
-- (the record's id or its uid), e-mail or username (trimmed, lower case), in creation order.
CREATE OR REPLACE FUNCTION sefta_private.teacher_person_records(p_teacher_id text) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
  v_ids text[];
  v_email text;
  v_username text;
BEGIN
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = p_teacher_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_data IS NULL THEN
    RETURN ARRAY[]::text[];
  END IF;
  v_ids := ARRAY[lower(p_teacher_id)];
  IF sefta_private.teacher_norm(v_data -> 'uid') <> '' THEN
    v_ids := v_ids || sefta_private.teacher_norm(v_data -> 'uid');
  END IF;
  v_email := sefta_private.teacher_norm(v_data -> 'email');
  v_username := sefta_private.teacher_norm(v_data -> 'username');
  RETURN ARRAY(
    SELECT d.document_id FROM public.sefta_documents d
     WHERE d.collection_path = 'users'
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND sefta_private.trim_ws(sefta_private.teacher_text(d.data -> 'role')) = 'teacher'
       AND (d.document_id = p_teacher_id
            OR lower(d.document_id) = ANY (v_ids)
            OR sefta_private.teacher_norm(d.data -> 'uid') = ANY (v_ids)
            OR (v_email <> '' AND sefta_private.teacher_norm(d.data -> 'email') = v_email)
            OR (v_username <> '' AND sefta_private.teacher_norm(d.data -> 'username') = v_username))
     ORDER BY d.document_id = p_teacher_id DESC, d.created_at, d.document_id);
END
$$;

-- The display name of a teacher record: fullName, else name, else the fallback.
CREATE OR REPLACE FUNCTION sefta_private.teacher_name(p_data jsonb, p_fallback text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.trim_ws(sefta_private.teacher_text(p_data -> 'fullName')), ''),
                  nullif(sefta_private.trim_ws(sefta_private.teacher_text(p_data -> 'name')), ''), p_fallback)
$$;

-- The first other person's teacher record holding the slot of p_entry, as {id, name}; null when the slot is free.
-- p_person: the document ids of the person who asks for the slot (their own records never block it).
CREATE OR REPLACE FUNCTION sefta_private.teacher_slot_holder(p_entry jsonb, p_person text[]) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT jsonb_build_object('id', d.document_id, 'name', sefta_private.teacher_name(d.data, 'مدرس آخر'))
    FROM public.sefta_documents d
   WHERE d.collection_path = 'users'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND sefta_private.trim_ws(sefta_private.teacher_text(d.data -> 'role')) = 'teacher'
     AND NOT d.document_id = ANY (p_person)
     AND EXISTS (SELECT 1 FROM jsonb_array_elements(sefta_private.teacher_entries(d.data -> 'assignments')) a
                  WHERE sefta_private.teacher_same_target(a, p_entry))
   ORDER BY d.created_at, d.document_id
   LIMIT 1
$$;

-- A new history record's id: the current time in microseconds, the next free one.
CREATE OR REPLACE FUNCTION sefta_private.teacher_history_id() RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_n bigint := (extract(epoch FROM clock_timestamp()) * 1000000)::bigint;
BEGIN
  WHILE EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = 'teacher_transfer_history/' || v_n::text) LOOP
    v_n := v_n + 1;
  END LOOP;
  RETURN v_n::text;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.teacher_history_add(p_data jsonb) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.teacher_history_id();
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('teacher_transfer_history/' || v_id, 'teacher_transfer_history', v_id,
          p_data || jsonb_build_object('performedBy', coalesce(auth.uid()::text, ''),
                                       'createdAt', sefta_private.iso_utc_text(clock_timestamp())),
          clock_timestamp());
  RETURN v_id;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Creating a teacher account

-- Creates a teacher's sign-in account and its users record in one step, for the school's manager (or the system
-- administrator): the account (e-mail trimmed and in lower case, the password as the sign-in takes it) and
-- users/<uid> with uid, fullName, name, email, username (the e-mail), role teacher, isActive, schoolIds and
-- schoolNames of the school, empty subjects and assignments. Either both exist afterwards or neither does.
-- A retry after an answer that never arrived finds the account made for this school that has not signed in yet
-- and takes it again with the password given now. Any other account with the e-mail is refused (23505).
-- Answers {uid, email, fullName, reused}.
CREATE OR REPLACE FUNCTION public.sefta_create_teacher_v1(p_school_id text, p_full_name text, p_email text, p_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_name text := sefta_private.trim_ws(coalesce(p_full_name, ''));
  v_email text := lower(sefta_private.trim_ws(coalesce(p_email, '')));
  v_school_name text;
  v_uid uuid;
  v_account record;
  v_record jsonb;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_reused boolean := false;
BEGIN
  PERFORM sefta_private.teacher_require_manager(v_school);
  v_school_name := sefta_private.teacher_school_name(v_school);
  IF v_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم المدرس';
  END IF;
  IF length(v_name) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم المدرس أطول من المسموح';
  END IF;
  IF strpos(v_email, '@') = 0 OR strpos(v_email, '.') = 0 OR v_email !~ '^[^[:space:]@]+@[^[:space:]@]+$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب بريداً إلكترونياً صحيحاً';
  END IF;
  IF v_email = sefta_private.admin_login_email() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا البريد محجوز لحساب مدير النظام';
  END IF;
  IF length(sefta_private.trim_ws(coalesce(p_password, ''))) < 6 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'كلمة المرور يجب ألا تقل عن 6 أحرف';
  END IF;

  -- Two creations with one e-mail run one after the other.
  PERFORM pg_advisory_xact_lock(hashtext('sefta.username:' || v_email));

  SELECT u.id, u.last_sign_in_at, u.raw_app_meta_data, u.raw_user_meta_data INTO v_account
    FROM auth.users u WHERE lower(u.email) = v_email AND u.deleted_at IS NULL;
  IF v_account.id IS NOT NULL THEN
    v_record := sefta_private.users_record_data('users/' || v_account.id::text);
    -- Only a true retry takes the account again: made by this flow for this school, never signed in, and for the
    -- same teacher (the name stored now equals the one given). Another name is another person, whose creation
    -- must not rename the record or replace its password.
    IF v_account.last_sign_in_at IS NULL
       AND sefta_private.trim_ws(coalesce(CASE WHEN v_record IS NULL THEN v_account.raw_user_meta_data ->> 'full_name'
                                               ELSE sefta_private.teacher_text(v_record -> 'fullName') END, '')) = v_name
       AND v_account.raw_app_meta_data ->> 'created_for_role' = 'teacher'
       AND jsonb_typeof(v_account.raw_app_meta_data -> 'created_for_school_ids') = 'array'
       AND (v_account.raw_app_meta_data -> 'created_for_school_ids') ? v_school
       AND (v_record IS NULL OR (sefta_private.trim_ws(sefta_private.teacher_text(v_record -> 'role')) = 'teacher'
                                 AND sefta_private.teacher_list_has(v_record -> 'schoolIds', v_school))) THEN
      v_uid := v_account.id;
      v_reused := true;
      PERFORM sefta_private.set_auth_password(v_uid, p_password);
    ELSE
      RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'هذا البريد مستخدم مسبقاً';
    END IF;
  ELSE
    IF EXISTS (SELECT 1 FROM public.sefta_documents d
                WHERE d.collection_path = 'users'
                  AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                  AND (sefta_private.teacher_norm(d.data -> 'email') = v_email
                       OR sefta_private.teacher_norm(d.data -> 'username') = v_email)) THEN
      RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'هذا البريد مستخدم مسبقاً';
    END IF;
    v_uid := sefta_private.create_auth_user(
      v_email, p_password, jsonb_build_object('full_name', v_name),
      jsonb_build_object('created_by', coalesce(auth.uid()::text, 'service'),
                         'created_by_role', CASE WHEN auth.uid() IS NULL THEN 'service' ELSE sefta_private.caller_role() END,
                         'created_for_role', 'teacher',
                         'created_for_school_ids', jsonb_build_array(v_school)));
    v_record := NULL;
  END IF;

  v_record := coalesce(v_record, '{}'::jsonb) || jsonb_build_object(
    'uid', v_uid::text, 'fullName', v_name, 'name', v_name, 'email', v_email, 'username', v_email,
    'role', 'teacher', 'isActive', true,
    'schoolIds', sefta_private.teacher_list_add(v_record -> 'schoolIds', v_school),
    'schoolNames', sefta_private.teacher_list_add(v_record -> 'schoolNames', v_school_name),
    'subjects', CASE WHEN jsonb_typeof(v_record -> 'subjects') = 'array' THEN v_record -> 'subjects' ELSE '[]'::jsonb END,
    'assignments', CASE WHEN jsonb_typeof(v_record -> 'assignments') = 'array' THEN v_record -> 'assignments' ELSE '[]'::jsonb END,
    'createdAt', coalesce(v_record -> 'createdAt', to_jsonb(v_now)), 'updatedAt', v_now);
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('users/' || v_uid::text, 'users', v_uid::text, v_record, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;

  RETURN jsonb_build_object('uid', v_uid::text, 'email', v_email, 'fullName', v_name, 'reused', v_reused);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Linking and unlinking

-- Links a teacher to one subject of one section of the school: p_grade_id is the grade's subject row (collection
-- grades), p_section_id a section of that grade. The entry is built from the stored records (school name, grade
-- name, subject, section name), the teacher's lists from the teacher's record as stored now. A slot another person
-- holds is refused; an entry the teacher already has is not added twice. Answers {status: "linked"|"exists",
-- entry, record}.
CREATE OR REPLACE FUNCTION public.sefta_teacher_link_v1(p_teacher_id text, p_school_id text, p_grade_id text, p_section_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_school_name text;
  v_teacher jsonb;
  v_row jsonb;
  v_section jsonb;
  v_header jsonb;
  v_grade_name text;
  v_subject text;
  v_entry jsonb;
  v_entries jsonb;
  v_holder jsonb;
  v_status text := 'linked';
BEGIN
  PERFORM sefta_private.teacher_require_manager(v_school);
  v_school_name := sefta_private.teacher_school_name(v_school);
  PERFORM sefta_private.teacher_lock_school(v_school);
  v_teacher := sefta_private.teacher_locked_record(p_teacher_id);
  -- A manager links the teachers of the school and teachers whose schools are all theirs; other schools' teachers
  -- come to the school through the adding from linked schools first.
  IF NOT sefta_private.is_super_admin()
     AND NOT sefta_private.teacher_list_has(v_teacher -> 'schoolIds', v_school)
     AND NOT sefta_private.profile_school_ids(v_teacher) <@ sefta_private.caller_school_ids() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا المدرس غير مرتبط بمدرستك';
  END IF;

  SELECT d.data INTO v_row FROM public.sefta_documents d
   WHERE d.collection_path = 'grades' AND d.document_id = coalesce(p_grade_id, '')
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_subject := sefta_private.trim_ws(sefta_private.teacher_text(v_row -> 'subject'));
  IF v_row IS NULL OR sefta_private.trim_ws(sefta_private.teacher_text(v_row -> 'schoolId')) <> v_school OR v_subject = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر المادة أولاً';
  END IF;
  v_grade_name := sefta_private.trim_ws(sefta_private.teacher_text(v_row -> 'name'));

  SELECT d.data INTO v_section FROM public.sefta_documents d
   WHERE d.collection_path = 'sections' AND d.document_id = coalesce(p_section_id, '')
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_section IS NOT NULL THEN
    SELECT d.data INTO v_header FROM public.sefta_documents d
     WHERE d.collection_path = 'grades' AND d.document_id = sefta_private.teacher_text(v_section -> 'gradeId')
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  END IF;
  IF v_section IS NULL OR v_header IS NULL
     OR coalesce(v_section -> 'isNoSection', 'false'::jsonb) = 'true'::jsonb
     OR sefta_private.trim_ws(sefta_private.teacher_text(v_section -> 'name')) = ''
     OR sefta_private.trim_ws(sefta_private.teacher_text(v_header -> 'schoolId')) <> v_school
     OR sefta_private.trim_ws(sefta_private.teacher_text(v_header -> 'name')) <> v_grade_name
     OR NOT (coalesce(v_header -> 'isGradeHeader', 'false'::jsonb) = 'true'::jsonb
             OR sefta_private.trim_ws(sefta_private.teacher_text(v_header -> 'subject')) = '') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر الشعبة أولاً';
  END IF;

  v_entry := jsonb_build_object(
    'schoolId', v_school, 'schoolName', v_school_name,
    'gradeId', p_grade_id, 'gradeName', v_grade_name,
    'sectionId', p_section_id, 'sectionName', sefta_private.trim_ws(sefta_private.teacher_text(v_section -> 'name')),
    'subject', v_subject);
  v_entries := sefta_private.teacher_entries(v_teacher -> 'assignments');
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(v_entries) a WHERE sefta_private.teacher_same_entry(a, v_entry)) THEN
    v_status := 'exists';
  ELSE
    v_holder := sefta_private.teacher_slot_holder(v_entry, sefta_private.teacher_person_records(p_teacher_id));
    IF v_holder IS NOT NULL THEN
      RAISE EXCEPTION USING ERRCODE = 'P0001',
        MESSAGE = 'هذه المادة مرتبطة حالياً بـ ' || (v_holder ->> 'name') || '. استخدم خيار نقل مادة إلى مدرس آخر.',
        DETAIL = 'slot_taken';
    END IF;
    v_entries := v_entries || jsonb_build_array(v_entry);
  END IF;

  v_teacher := v_teacher || jsonb_build_object(
    'schoolIds', sefta_private.teacher_list_add(v_teacher -> 'schoolIds', v_school),
    'schoolNames', sefta_private.teacher_list_add(v_teacher -> 'schoolNames', v_school_name),
    'subjects', sefta_private.teacher_list_add(v_teacher -> 'subjects', v_subject),
    'assignments', v_entries);
  PERFORM sefta_private.teacher_store(p_teacher_id, v_teacher);
  RETURN jsonb_build_object('status', v_status, 'entry', v_entry, 'record', v_teacher);
END
$$;

-- Removes a teacher's bindings equal to p_entry (schoolId, gradeId, sectionId and subject as text) from the record as
-- stored now; the school stays among the teacher's schools, subjects become those of the remaining entries.
-- Answers {removed, record}.
CREATE OR REPLACE FUNCTION public.sefta_teacher_unlink_v1(p_teacher_id text, p_entry jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(sefta_private.teacher_text(p_entry -> 'schoolId'));
  v_teacher jsonb;
  v_kept jsonb;
  v_removed int;
BEGIN
  IF p_entry IS NULL OR jsonb_typeof(p_entry) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الربط المحدد غير صالح';
  END IF;
  PERFORM sefta_private.teacher_require_manager(v_school);
  PERFORM sefta_private.teacher_lock_school(v_school);
  v_teacher := sefta_private.teacher_locked_record(p_teacher_id);
  -- Only a teacher of the school: an unlink never brings another school's teacher into it.
  IF NOT sefta_private.is_super_admin() AND NOT sefta_private.teacher_list_has(v_teacher -> 'schoolIds', v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا المدرس غير مرتبط بمدرستك';
  END IF;
  SELECT coalesce(jsonb_agg(a.value ORDER BY a.ord), '[]'::jsonb) INTO v_kept
    FROM jsonb_array_elements(sefta_private.teacher_entries(v_teacher -> 'assignments')) WITH ORDINALITY AS a(value, ord)
   WHERE NOT sefta_private.teacher_same_entry(a.value, p_entry);
  v_removed := jsonb_array_length(sefta_private.teacher_entries(v_teacher -> 'assignments')) - jsonb_array_length(v_kept);
  v_teacher := v_teacher || jsonb_build_object(
    'schoolIds', sefta_private.teacher_list_union(sefta_private.teacher_list_add(v_teacher -> 'schoolIds', v_school),
                                                  sefta_private.teacher_entry_values(v_kept, 'schoolId')),
    'schoolNames', sefta_private.teacher_list_union(v_teacher -> 'schoolNames', sefta_private.teacher_entry_values(v_kept, 'schoolName')),
    'subjects', sefta_private.teacher_entry_values(v_kept, 'subject'),
    'assignments', v_kept);
  PERFORM sefta_private.teacher_store(p_teacher_id, v_teacher);
  RETURN jsonb_build_object('removed', v_removed, 'record', v_teacher);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Subject transfer

-- Moves one subject of one section (p_entry names it: gradeId, sectionId and subject of one of the old teacher's
-- entries at the school) from a teacher to another active teacher of the school, in one transaction: the entry
-- leaves every record of the old person and joins every record of the new one (once), the new person carries the
-- old one's ids and lineage in teacherLineageIds, the section timetables' lesson cells and the teachers' rows of
-- that subject and section name the new teacher, and a transfer record is written. Answers {historyId, newTeacherId,
-- scheduleIds} (the timetables whose cells changed, to be saved again through the timetable save).
CREATE OR REPLACE FUNCTION public.sefta_teacher_transfer_v1(p_school_id text, p_old_teacher_id text, p_new_teacher_id text,
                                                          p_entry jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_school_name text;
  v_old jsonb;
  v_new jsonb;
  v_moved jsonb;
  v_old_ids text[];
  v_new_ids text[];
  v_old_person text[];
  v_id text;
  v_data jsonb;
  v_kept jsonb;
  v_list jsonb;
  v_lineage jsonb;
  v_new_teacher text;
  v_new_name text;
  v_doc record;
  v_cells jsonb;
  v_day text;
  v_changed boolean;
  v_any boolean;
  v_i int;
  v_cell jsonb;
  v_schedules jsonb := '[]'::jsonb;
  v_history text;
BEGIN
  PERFORM sefta_private.teacher_require_manager(v_school);
  v_school_name := sefta_private.teacher_school_name(v_school);
  PERFORM sefta_private.teacher_lock_school(v_school);
  v_old := sefta_private.teacher_locked_record(p_old_teacher_id);
  v_new := sefta_private.teacher_locked_record(p_new_teacher_id);

  SELECT a.value INTO v_moved
    FROM jsonb_array_elements(sefta_private.teacher_entries(v_old -> 'assignments')) WITH ORDINALITY AS a(value, ord)
   WHERE sefta_private.teacher_text(a.value -> 'schoolId') = v_school
     AND sefta_private.teacher_text(a.value -> 'gradeId') = sefta_private.teacher_text(p_entry -> 'gradeId')
     AND sefta_private.teacher_text(a.value -> 'sectionId') = sefta_private.teacher_text(p_entry -> 'sectionId')
     AND sefta_private.teacher_text(a.value -> 'subject') = sefta_private.teacher_text(p_entry -> 'subject')
   ORDER BY a.ord LIMIT 1;
  IF v_moved IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'لا توجد مادة مرتبطة بهذا المدرس في المدرسة';
  END IF;

  v_old_person := sefta_private.teacher_person_records(p_old_teacher_id);
  v_new_ids := sefta_private.teacher_person_records(p_new_teacher_id);
  IF p_new_teacher_id = ANY (v_old_person) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرساً آخر غير المدرس الحالي';
  END IF;
  IF coalesce(v_new -> 'isActive', 'true'::jsonb) = 'false'::jsonb
     OR NOT sefta_private.teacher_list_has(v_new -> 'schoolIds', v_school)
     OR sefta_private.teacher_list_has(v_new -> 'archivedSchoolIds', v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرس الجديد ليس من مدرسي هذه المدرسة';
  END IF;
  -- Records of neither person that still hold the slot (an older record of the old teacher under another id) lose it
  -- too; the old person's ids are every record id of the person and their auth ids.
  v_old_ids := ARRAY(SELECT x FROM unnest(v_old_person) x WHERE NOT x = ANY (v_new_ids));
  FOR v_id IN SELECT d.document_id FROM public.sefta_documents d
               WHERE d.collection_path = 'users'
                 AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                 AND sefta_private.trim_ws(sefta_private.teacher_text(d.data -> 'role')) = 'teacher'
                 AND NOT d.document_id = ANY (v_new_ids) AND NOT d.document_id = ANY (v_old_ids)
                 AND EXISTS (SELECT 1 FROM jsonb_array_elements(sefta_private.teacher_entries(d.data -> 'assignments')) a
                              WHERE sefta_private.teacher_same_target(a, v_moved))
  LOOP
    v_old_ids := v_old_ids || v_id;
  END LOOP;

  -- The old person's records lose the entry.
  FOREACH v_id IN ARRAY v_old_ids LOOP
    SELECT d.data INTO v_data FROM public.sefta_documents d WHERE d.path = 'users/' || v_id FOR UPDATE;
    SELECT coalesce(jsonb_agg(a.value ORDER BY a.ord), '[]'::jsonb) INTO v_kept
      FROM jsonb_array_elements(sefta_private.teacher_entries(v_data -> 'assignments')) WITH ORDINALITY AS a(value, ord)
     WHERE NOT sefta_private.teacher_same_target(a.value, v_moved);
    PERFORM sefta_private.teacher_store(v_id, v_data || jsonb_build_object(
      'assignments', v_kept,
      'schoolIds', sefta_private.teacher_list_add(v_data -> 'schoolIds', v_school),
      'schoolNames', sefta_private.teacher_list_add(v_data -> 'schoolNames', v_school_name),
      'subjects', sefta_private.teacher_entry_values(v_kept, 'subject')));
  END LOOP;

  -- The lineage: what the new teacher carried, the old person's ids (records and auth ids), what the old one carried.
  v_lineage := CASE WHEN jsonb_typeof(v_new -> 'teacherLineageIds') = 'array' THEN v_new -> 'teacherLineageIds' ELSE '[]'::jsonb END;
  FOREACH v_id IN ARRAY v_old_ids LOOP
    v_lineage := sefta_private.teacher_list_add(v_lineage, v_id);
  END LOOP;
  FOR v_id IN SELECT sefta_private.trim_ws(sefta_private.teacher_text(d.data -> 'uid'))
                FROM public.sefta_documents d
               WHERE d.collection_path = 'users' AND d.document_id = ANY (v_old_ids) LOOP
    v_lineage := sefta_private.teacher_list_add(v_lineage, v_id);
  END LOOP;
  FOR v_id IN SELECT sefta_private.teacher_text(e) FROM jsonb_array_elements(
                CASE WHEN jsonb_typeof(v_old -> 'teacherLineageIds') = 'array' THEN v_old -> 'teacherLineageIds' ELSE '[]'::jsonb END) e LOOP
    v_lineage := sefta_private.teacher_list_add(v_lineage, v_id);
  END LOOP;

  -- The new person's records gain the entry once.
  FOREACH v_id IN ARRAY v_new_ids LOOP
    SELECT d.data INTO v_data FROM public.sefta_documents d WHERE d.path = 'users/' || v_id FOR UPDATE;
    v_list := sefta_private.teacher_entries(v_data -> 'assignments');
    IF NOT EXISTS (SELECT 1 FROM jsonb_array_elements(v_list) a WHERE sefta_private.teacher_same_target(a, v_moved)) THEN
      v_list := v_list || jsonb_build_array(v_moved);
    END IF;
    v_data := v_data || jsonb_build_object(
      'assignments', v_list,
      'schoolIds', sefta_private.teacher_list_union(sefta_private.teacher_list_add(v_data -> 'schoolIds', v_school),
                                                    sefta_private.teacher_entry_values(v_list, 'schoolId')),
      'schoolNames', sefta_private.teacher_list_union(sefta_private.teacher_list_add(v_data -> 'schoolNames', v_school_name),
                                                      sefta_private.teacher_entry_values(v_list, 'schoolName')),
      'subjects', sefta_private.teacher_entry_values(v_list, 'subject'),
      'teacherLineageIds', v_lineage, 'isActive', true);
    PERFORM sefta_private.teacher_store(v_id, v_data);
  END LOOP;

  v_new_teacher := coalesce(nullif(sefta_private.trim_ws(sefta_private.teacher_text(v_new -> 'uid')), ''), p_new_teacher_id);
  v_new_name := sefta_private.teacher_name(v_new, 'مدرس');

  -- The teachers' rows of the subject in that section.
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('ownerId', v_new_teacher, 'teacherId', v_new_teacher, 'teacherName', v_new_name,
                                             'updatedAt', sefta_private.iso_utc_text(clock_timestamp())),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'schedules'
     AND (d.data ->> 'ownerId' = ANY (v_old_ids)
          OR d.data ->> 'ownerId' IN (SELECT sefta_private.teacher_text(u.data -> 'uid') FROM public.sefta_documents u
                                       WHERE u.collection_path = 'users' AND u.document_id = ANY (v_old_ids)))
     AND sefta_private.teacher_text(d.data -> 'schoolId') = v_school
     AND sefta_private.teacher_text(d.data -> 'sectionId') = sefta_private.teacher_text(v_moved -> 'sectionId')
     AND sefta_private.teacher_text(d.data -> 'subject') = sefta_private.teacher_text(v_moved -> 'subject');

  -- The section timetables' lesson cells.
  FOR v_doc IN SELECT d.document_id, d.data FROM public.sefta_documents d
                WHERE d.collection_path = 'student_schedules'
                  AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                  AND sefta_private.teacher_text(d.data -> 'schoolId') = v_school
                  AND sefta_private.teacher_text(d.data -> 'gradeName') = sefta_private.teacher_text(v_moved -> 'gradeName')
                  AND (sefta_private.teacher_text(d.data -> 'sectionId') = sefta_private.teacher_text(v_moved -> 'sectionId')
                       OR sefta_private.teacher_text(d.data -> 'sectionName') = sefta_private.teacher_text(v_moved -> 'sectionName'))
                  AND jsonb_typeof(d.data -> 'lessonAssignments') = 'object'
                FOR UPDATE LOOP
    v_cells := v_doc.data -> 'lessonAssignments';
    v_any := false;
    FOR v_day IN SELECT jsonb_object_keys(v_cells) LOOP
      IF jsonb_typeof(v_cells -> v_day) <> 'array' THEN
        CONTINUE;
      END IF;
      v_changed := false;
      FOR v_i IN 0 .. jsonb_array_length(v_cells -> v_day) - 1 LOOP
        v_cell := v_cells -> v_day -> v_i;
        IF jsonb_typeof(v_cell) = 'object'
           AND sefta_private.teacher_text(v_cell -> 'subject') = sefta_private.teacher_text(v_moved -> 'subject')
           AND (sefta_private.teacher_text(v_cell -> 'teacherId') = ANY (v_old_ids)
                OR sefta_private.teacher_text(v_cell -> 'teacherId') IN (
                     SELECT sefta_private.teacher_text(u.data -> 'uid') FROM public.sefta_documents u
                      WHERE u.collection_path = 'users' AND u.document_id = ANY (v_old_ids))) THEN
          v_cells := jsonb_set(v_cells, ARRAY[v_day, v_i::text],
                               v_cell || jsonb_build_object('teacherId', v_new_teacher, 'teacherName', v_new_name));
          v_any := true;
        END IF;
      END LOOP;
    END LOOP;
    IF v_any THEN
      UPDATE public.sefta_documents d
         SET data = d.data || jsonb_build_object('lessonAssignments', v_cells,
                                                 'updatedAt', sefta_private.iso_utc_text(clock_timestamp())),
             updated_at = clock_timestamp()
       WHERE d.path = 'student_schedules/' || v_doc.document_id;
      v_schedules := v_schedules || to_jsonb(v_doc.document_id);
    END IF;
  END LOOP;

  v_history := sefta_private.teacher_history_add(jsonb_build_object(
    'schoolId', v_school, 'schoolName', v_school_name,
    'oldTeacherId', coalesce(nullif(sefta_private.trim_ws(sefta_private.teacher_text(v_old -> 'uid')), ''), p_old_teacher_id),
    'oldTeacherName', sefta_private.teacher_name(v_old, 'مدرس'),
    'newTeacherId', v_new_teacher, 'newTeacherName', v_new_name,
    'assignments', jsonb_build_array(v_moved),
    'subject', sefta_private.teacher_text(v_moved -> 'subject'),
    'gradeName', sefta_private.teacher_text(v_moved -> 'gradeName'),
    'sectionName', sefta_private.teacher_text(v_moved -> 'sectionName'),
    'status', 'transferred', 'action', 'transfer_assignment'));
  RETURN jsonb_build_object('historyId', v_history, 'newTeacherId', v_new_teacher, 'scheduleIds', v_schedules);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Archive and restore

-- Takes a teacher off the school's teachers page: every record of the person gets the school in archivedSchoolIds
-- (and keeps it in schoolIds), isActive true; an archive record is written. Refused while a record of the person
-- still holds an assignment at the school. The account itself is not touched. Answers {historyId}.
CREATE OR REPLACE FUNCTION public.sefta_teacher_archive_v1(p_school_id text, p_teacher_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_school_name text;
  v_teacher jsonb;
  v_person text[];
  v_identity jsonb := '[]'::jsonb;
  v_id text;
  v_data jsonb;
BEGIN
  PERFORM sefta_private.teacher_require_manager(v_school);
  v_school_name := sefta_private.teacher_school_name(v_school);
  PERFORM sefta_private.teacher_lock_school(v_school);
  v_teacher := sefta_private.teacher_locked_record(p_teacher_id);
  IF NOT sefta_private.teacher_list_has(v_teacher -> 'schoolIds', v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا المدرس غير مرتبط بمدرستك';
  END IF;
  v_person := sefta_private.teacher_person_records(p_teacher_id);
  IF EXISTS (SELECT 1 FROM public.sefta_documents d, jsonb_array_elements(sefta_private.teacher_entries(d.data -> 'assignments')) a
              WHERE d.collection_path = 'users' AND d.document_id = ANY (v_person)
                AND sefta_private.trim_ws(sefta_private.teacher_text(a -> 'schoolId')) = v_school) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'انقل جميع مواد المدرس إلى بديل قبل حذفه';
  END IF;
  v_identity := sefta_private.teacher_list_add(v_identity, p_teacher_id);
  v_identity := sefta_private.teacher_list_add(v_identity, sefta_private.teacher_norm(v_teacher -> 'uid'));
  FOREACH v_id IN ARRAY v_person LOOP
    v_identity := sefta_private.teacher_list_add(v_identity, v_id);
    SELECT d.data INTO v_data FROM public.sefta_documents d WHERE d.path = 'users/' || v_id FOR UPDATE;
    PERFORM sefta_private.teacher_store(v_id, v_data || jsonb_build_object(
      'schoolIds', sefta_private.teacher_list_add(v_data -> 'schoolIds', v_school),
      'schoolNames', sefta_private.teacher_list_add(v_data -> 'schoolNames', v_school_name),
      'archivedSchoolIds', sefta_private.teacher_list_add(v_data -> 'archivedSchoolIds', v_school),
      'isActive', true));
  END LOOP;
  RETURN jsonb_build_object('historyId', sefta_private.teacher_history_add(jsonb_build_object(
    'schoolId', v_school, 'schoolName', v_school_name,
    'oldTeacherId', coalesce(nullif(sefta_private.teacher_norm(v_teacher -> 'uid'), ''), p_teacher_id),
    'oldTeacherName', sefta_private.teacher_name(v_teacher, 'مدرس بدون اسم'),
    'teacherIdentityIds', v_identity,
    'status', 'archived', 'action', 'archive_teacher', 'accountDisabled', false)));
END
$$;

-- Brings an archived teacher back to the school from the archive record: the school leaves archivedSchoolIds of every
-- record the archive named (that still exists), and the record is marked restored. Answers {restored}.
CREATE OR REPLACE FUNCTION public.sefta_teacher_restore_v1(p_school_id text, p_record_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_school_name text;
  v_record jsonb;
  v_ids text[];
  v_id text;
  v_data jsonb;
  v_restored int := 0;
BEGIN
  PERFORM sefta_private.teacher_require_manager(v_school);
  v_school_name := sefta_private.teacher_school_name(v_school);
  PERFORM sefta_private.teacher_lock_school(v_school);
  SELECT d.data INTO v_record FROM public.sefta_documents d
   WHERE d.collection_path = 'teacher_transfer_history' AND d.document_id = coalesce(p_record_id, '')
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_record IS NULL OR sefta_private.teacher_text(v_record -> 'schoolId') <> v_school
     OR sefta_private.teacher_text(v_record -> 'action') <> 'archive_teacher' THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'لم يتم العثور على سجل الأرشفة';
  END IF;
  IF sefta_private.teacher_text(v_record -> 'status') <> 'archived' THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'تمت استعادة هذا المدرس سابقاً';
  END IF;
  IF coalesce(v_record -> 'oldTeacherAccountDeleted', 'false'::jsonb) = 'true'::jsonb
     OR coalesce(v_record -> 'accountDeleted', 'false'::jsonb) = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = 'P0001', MESSAGE = 'حساب هذا المدرس محذوف';
  END IF;
  v_ids := ARRAY(SELECT DISTINCT x FROM (
             SELECT sefta_private.trim_ws(sefta_private.teacher_text(e)) AS x
               FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_record -> 'teacherIdentityIds') = 'array'
                                              THEN v_record -> 'teacherIdentityIds' ELSE '[]'::jsonb END) e
             UNION SELECT sefta_private.trim_ws(sefta_private.teacher_text(v_record -> 'oldTeacherId'))) s WHERE x <> '');
  FOR v_id IN SELECT d.document_id FROM public.sefta_documents d
               WHERE d.collection_path = 'users' AND d.document_id = ANY (v_ids)
                 AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                 AND sefta_private.trim_ws(sefta_private.teacher_text(d.data -> 'role')) = 'teacher'
               ORDER BY d.document_id FOR UPDATE LOOP
    SELECT d.data INTO v_data FROM public.sefta_documents d WHERE d.path = 'users/' || v_id;
    PERFORM sefta_private.teacher_store(v_id, v_data || jsonb_build_object(
      'schoolIds', sefta_private.teacher_list_add(v_data -> 'schoolIds', v_school),
      'schoolNames', sefta_private.teacher_list_add(v_data -> 'schoolNames', v_school_name),
      'archivedSchoolIds', sefta_private.teacher_list_remove(v_data -> 'archivedSchoolIds', v_school),
      'isActive', true));
    v_restored := v_restored + 1;
  END LOOP;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('status', 'restored', 'restoredBy', coalesce(auth.uid()::text, ''),
                                             'restoredAt', sefta_private.iso_utc_text(clock_timestamp())),
         updated_at = clock_timestamp()
   WHERE d.path = 'teacher_transfer_history/' || p_record_id;
  RETURN jsonb_build_object('restored', v_restored);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Adding teachers of the school's other schools

-- The schools a school may take teachers from: its linked group without itself (mode "linked"), else the other
-- schools of its owner (mode "owner"); {mode, schoolIds}; mode "none" when the school has neither.
CREATE OR REPLACE FUNCTION sefta_private.teacher_source_schools(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
  v_root text;
  v_root_data jsonb;
  v_ids text[];
  v_owner text;
BEGIN
  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'schools' AND d.document_id = p_school_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_ids := sefta_private.text_list(v_data -> 'linkedSchoolIds');
  v_root := sefta_private.school_root_of(v_data);
  IF v_root <> '' AND v_root <> p_school_id THEN
    SELECT d.data INTO v_root_data FROM public.sefta_documents d
     WHERE d.collection_path = 'schools' AND d.document_id = v_root
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    IF cardinality(sefta_private.text_list(v_root_data -> 'linkedSchoolIds')) > 0 THEN
      v_ids := sefta_private.text_list(v_root_data -> 'linkedSchoolIds') || v_root;
    END IF;
  END IF;
  v_ids := ARRAY(SELECT DISTINCT x FROM unnest(v_ids) x WHERE x <> p_school_id);
  IF cardinality(v_ids) > 0 THEN
    RETURN jsonb_build_object('mode', 'linked', 'schoolIds', to_jsonb(v_ids));
  END IF;
  v_owner := sefta_private.trim_ws(CASE WHEN v_data ? 'parentInvestorId' AND jsonb_typeof(v_data -> 'parentInvestorId') <> 'null'
                                        THEN sefta_private.teacher_text(v_data -> 'parentInvestorId')
                                        ELSE sefta_private.teacher_text(v_data -> 'investorId') END);
  IF v_owner = '' THEN
    RETURN jsonb_build_object('mode', 'none', 'schoolIds', '[]'::jsonb);
  END IF;
  v_ids := ARRAY(SELECT d.document_id FROM public.sefta_documents d
                  WHERE d.collection_path = 'schools' AND d.document_id <> p_school_id
                    AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                    AND sefta_private.trim_ws(CASE WHEN d.data ? 'parentInvestorId' AND jsonb_typeof(d.data -> 'parentInvestorId') <> 'null'
                                                   THEN sefta_private.teacher_text(d.data -> 'parentInvestorId')
                                                   ELSE sefta_private.teacher_text(d.data -> 'investorId') END) = v_owner
                  ORDER BY d.document_id);
  RETURN jsonb_build_object('mode', 'owner', 'schoolIds', to_jsonb(v_ids));
END
$$;

-- The teachers of the school's other schools that may be added to it: active, live teacher records that share a
-- source school and are not linked to this school yet. Only their ids, names and school names are answered.
-- {mode, teachers: [{id, fullName, name, schoolNames}]}, in the store's order.
CREATE OR REPLACE FUNCTION public.sefta_teacher_import_candidates_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_sources jsonb;
BEGIN
  PERFORM sefta_private.teacher_require_manager(v_school);
  v_sources := sefta_private.teacher_source_schools(v_school);
  RETURN jsonb_build_object('mode', v_sources ->> 'mode', 'sourceCount', jsonb_array_length(v_sources -> 'schoolIds'),
    'teachers', coalesce((
      SELECT jsonb_agg(jsonb_build_object('id', d.document_id,
                                          'fullName', coalesce(d.data -> 'fullName', 'null'::jsonb),
                                          'name', coalesce(d.data -> 'name', 'null'::jsonb),
                                          'schoolNames', CASE WHEN jsonb_typeof(d.data -> 'schoolNames') = 'array'
                                                              THEN d.data -> 'schoolNames' ELSE '[]'::jsonb END)
                       ORDER BY d.created_at, d.document_id)
        FROM public.sefta_documents d
       WHERE d.collection_path = 'users'
         AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
         AND sefta_private.trim_ws(sefta_private.teacher_text(d.data -> 'role')) = 'teacher'
         AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
         AND NOT sefta_private.teacher_list_has(d.data -> 'schoolIds', v_school)
         AND EXISTS (SELECT 1 FROM jsonb_array_elements_text(v_sources -> 'schoolIds') s(id)
                      WHERE sefta_private.teacher_list_has(d.data -> 'schoolIds', s.id))), '[]'::jsonb));
END
$$;

-- Adds a teacher of one of the school's other schools to it: the school joins the teacher's schoolIds and
-- schoolNames, isActive true; assignments and everything else stay. Answers {record}.
CREATE OR REPLACE FUNCTION public.sefta_teacher_import_v1(p_school_id text, p_teacher_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_school_name text;
  v_teacher jsonb;
  v_sources jsonb;
BEGIN
  PERFORM sefta_private.teacher_require_manager(v_school);
  v_school_name := sefta_private.teacher_school_name(v_school);
  v_teacher := sefta_private.teacher_locked_record(p_teacher_id);
  v_sources := sefta_private.teacher_source_schools(v_school);
  IF coalesce(v_teacher -> 'isActive', 'true'::jsonb) = 'false'::jsonb
     OR sefta_private.teacher_list_has(v_teacher -> 'schoolIds', v_school)
     OR NOT EXISTS (SELECT 1 FROM jsonb_array_elements_text(v_sources -> 'schoolIds') s(id)
                     WHERE sefta_private.teacher_list_has(v_teacher -> 'schoolIds', s.id)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا المدرس غير متاح للإضافة إلى المدرسة';
  END IF;
  v_teacher := v_teacher || jsonb_build_object(
    'schoolIds', sefta_private.teacher_list_add(v_teacher -> 'schoolIds', v_school),
    'schoolNames', sefta_private.teacher_list_add(v_teacher -> 'schoolNames', v_school_name),
    'isActive', true);
  PERFORM sefta_private.teacher_store(p_teacher_id, v_teacher);
  RETURN jsonb_build_object('record', v_teacher);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The guard of the teacher fields

-- A write by an API role onto a teacher record (stored or written) that changes one of the teacher fields is refused
-- unless the caller is the system administrator; the owner of the record may not change archivedSchoolIds or
-- teacherLineageIds (the other fields are the account rules' business, 50_accounts). The procedures above run with
-- the definer's rights and pass.
CREATE OR REPLACE FUNCTION sefta_private.guard_teacher_fields() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_old jsonb;
  v_new jsonb;
  v_key text;
  v_keys text[];
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') OR NEW.collection_path <> 'users' THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    v_old := CASE WHEN coalesce(OLD.data -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN NULL ELSE OLD.data END;
    v_new := NEW.data;
  ELSE
    v_old := sefta_private.users_record_data(NEW.path);
    v_new := CASE WHEN jsonb_typeof(v_old) = 'object' THEN v_old || NEW.data ELSE NEW.data END;
  END IF;
  IF NOT (sefta_private.trim_ws(sefta_private.teacher_text(v_old -> 'role')) = 'teacher'
          OR sefta_private.trim_ws(sefta_private.teacher_text(v_new -> 'role')) = 'teacher') THEN
    RETURN NEW;
  END IF;
  IF sefta_private.is_super_admin() THEN
    RETURN NEW;
  END IF;
  IF NEW.document_id = auth.uid()::text THEN
    v_keys := ARRAY['archivedSchoolIds', 'teacherLineageIds'];
  ELSE
    -- _deleted too: a teacher leaves a school through sefta_teacher_archive_v1 (with its history record), never by
    -- a soft-delete mark written onto the record.
    v_keys := ARRAY['role', 'isActive', 'schoolId', 'schoolIds', 'schoolNames', 'archivedSchoolIds', 'assignments',
                    'subjects', 'teacherLineageIds', '_deleted'];
  END IF;
  FOREACH v_key IN ARRAY v_keys LOOP
    IF nullif(v_old -> v_key, 'null'::jsonb) IS DISTINCT FROM nullif(v_new -> v_key, 'null'::jsonb) THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = format('لا يحق لك تغيير الحقل "%s" لحساب المدرس إلا من صفحة مدرسي المدرسة', v_key),
        DETAIL = format('users/%s: teacher field %s is written through the teacher procedures', NEW.document_id, v_key);
    END IF;
  END LOOP;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS sefta_documents_users_teacher_fields ON public.sefta_documents;
CREATE TRIGGER sefta_documents_users_teacher_fields BEFORE INSERT OR UPDATE ON public.sefta_documents
  -- Only rows of the collection: the function returns at once for every other row, and the condition spares
  -- the call (a save of 600 attendance records made 600 of them).
  FOR EACH ROW WHEN (NEW.collection_path = 'users') EXECUTE FUNCTION sefta_private.guard_teacher_fields();

-- ---------------------------------------------------------------------------------------------
-- Rights

REVOKE EXECUTE ON FUNCTION sefta_private.teacher_text(jsonb), sefta_private.teacher_norm(jsonb),
  sefta_private.teacher_same_target(jsonb, jsonb), sefta_private.teacher_same_entry(jsonb, jsonb),
  sefta_private.teacher_entries(jsonb), sefta_private.teacher_list_add(jsonb, text),
  sefta_private.teacher_list_remove(jsonb, text), sefta_private.teacher_list_has(jsonb, text),
  sefta_private.teacher_list_union(jsonb, jsonb),
  sefta_private.teacher_entry_values(jsonb, text), sefta_private.teacher_require_manager(text),
  sefta_private.teacher_school_name(text), sefta_private.teacher_lock_school(text),
  sefta_private.teacher_locked_record(text), sefta_private.teacher_store(text, jsonb),
  sefta_private.teacher_person_records(text), sefta_private.teacher_name(jsonb, text),
  sefta_private.teacher_slot_holder(jsonb, text[]), sefta_private.teacher_history_id(),
  sefta_private.teacher_history_add(jsonb), sefta_private.teacher_source_schools(text),
  sefta_private.guard_teacher_fields()
  FROM PUBLIC, anon, authenticated;
-- The guard runs with the caller's rights and reads through these.
GRANT EXECUTE ON FUNCTION sefta_private.teacher_text(jsonb) TO authenticated, service_role;

REVOKE EXECUTE ON FUNCTION public.sefta_create_teacher_v1(text, text, text, text),
  public.sefta_teacher_link_v1(text, text, text, text), public.sefta_teacher_unlink_v1(text, jsonb),
  public.sefta_teacher_transfer_v1(text, text, text, jsonb), public.sefta_teacher_archive_v1(text, text),
  public.sefta_teacher_restore_v1(text, text), public.sefta_teacher_import_candidates_v1(text),
  public.sefta_teacher_import_v1(text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_create_teacher_v1(text, text, text, text),
  public.sefta_teacher_link_v1(text, text, text, text), public.sefta_teacher_unlink_v1(text, jsonb),
  public.sefta_teacher_transfer_v1(text, text, text, jsonb), public.sefta_teacher_archive_v1(text, text),
  public.sefta_teacher_restore_v1(text, text), public.sefta_teacher_import_candidates_v1(text),
  public.sefta_teacher_import_v1(text, text)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_teacher_history_read ON public.sefta_documents;
CREATE POLICY sefta_teacher_history_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'teacher_transfer_history'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_structure_schools())::text[]));
