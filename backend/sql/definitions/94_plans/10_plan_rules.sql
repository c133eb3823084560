-- Teaching plans and their follow-up by the exam committees.
--
-- Collections (all written only through the procedures below; no direct write rule exists):
--   exam_monthly_plan_requests       a committee's request for monthly plans over a period, to chosen teachers
--   exam_committee_messages          (the monthlyPlanRequest messages: one per addressed teacher)
--   teacher_monthly_plans            one per request, teacher and teaching assignment; locked once sent
--   teacher_annual_plans             one per teacher, academic year and teaching assignment
--   exam_monthly_plan_edit_requests  a teacher's request to unlock a sent monthly plan once
--
-- Who may do what (checked here, never by the program alone):
--   committee (active, role examCommittee): requests for its own schools, to teachers of that school; changes and
--     deletes only its own requests; reviews edit requests addressed to it; settles (extends or skips) plans of its
--     schools; reads its own requests, the plans of its schools and the messages it sent.
--   teacher (active, role teacher): sends plans only for requests addressed to it and only for one of the teaching
--     assignments of its own record (the stored assignment is written, never the one sent); a sent monthly plan is
--     rewritten only with an approved edit request, which the resend consumes, all under a lock of the request so
--     two submissions can never both pass; reads its requests, messages, plans and edit requests.
--   manager and monitor: read the plans of their schools.
-- Every other caller (students, signed-out callers) gets nothing.

-- ---------------------------------------------------------------------------------------------
-- Pure helpers

-- The text normalisation used to compare names: trimmed, lower case, alif forms to plain alif, waw with hamza to
-- waw, ya with hamza and alif maqsura to ya, every run of white space one blank.
CREATE OR REPLACE FUNCTION sefta_private.plan_norm(p_text text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT regexp_replace(translate(lower(sefta_private.trim_ws(coalesce(p_text, ''))), 'أإآؤئى', 'اااويي'),
                        '[[:space:]]+', ' ', 'g')
$$;

-- A field of a record as trimmed text ('' for a missing, null, list or map value).
CREATE OR REPLACE FUNCTION sefta_private.plan_field(p_data jsonb, p_key text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT sefta_private.trim_ws(CASE WHEN jsonb_typeof(p_data -> p_key) IN ('string', 'number', 'boolean')
                                    THEN p_data ->> p_key ELSE '' END)
$$;

-- The key of a teaching assignment: school, subject, grade and section, each by id or else by name, joined by "|";
-- '' when all seven fields are empty. The subject name is subject, or subjectName when subject is missing.
CREATE OR REPLACE FUNCTION sefta_private.plan_assignment_key(p_item jsonb) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.plan_field(p_item, 'schoolId');
  v_subject_id text := sefta_private.plan_field(p_item, 'subjectId');
  v_subject text := CASE WHEN p_item ? 'subject' THEN sefta_private.plan_field(p_item, 'subject')
                         ELSE sefta_private.plan_field(p_item, 'subjectName') END;
  v_grade_id text := sefta_private.plan_field(p_item, 'gradeId');
  v_grade text := sefta_private.plan_field(p_item, 'gradeName');
  v_section_id text := sefta_private.plan_field(p_item, 'sectionId');
  v_section text := sefta_private.plan_field(p_item, 'sectionName');
BEGIN
  IF concat(v_school, v_subject_id, v_subject, v_grade_id, v_grade, v_section_id, v_section) = '' THEN
    RETURN '';
  END IF;
  RETURN v_school || '|' || coalesce(nullif(v_subject_id, ''), v_subject) || '|' || coalesce(nullif(v_grade_id, ''), v_grade)
         || '|' || coalesce(nullif(v_section_id, ''), v_section);
END
$$;

-- The key of a stored plan: its stored assignmentKey, else the key of its own fields.
CREATE OR REPLACE FUNCTION sefta_private.plan_key(p_plan jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.plan_field(p_plan, 'assignmentKey'), ''),
                  sefta_private.plan_assignment_key(jsonb_build_object(
                    'schoolId', p_plan -> 'schoolId', 'subjectId', p_plan -> 'subjectId', 'subjectName', p_plan -> 'subjectName',
                    'gradeId', p_plan -> 'gradeId', 'gradeName', p_plan -> 'gradeName', 'sectionId', p_plan -> 'sectionId',
                    'sectionName', p_plan -> 'sectionName')))
$$;

-- Whether a typed plan belongs to a teaching assignment (the program's rule for plans of older records): equal
-- school ids (else school names), subject ids (differing ids forgiven when the names agree or one is missing),
-- grade and section by id, else by name; a side that lacks a value never rejects.
CREATE OR REPLACE FUNCTION sefta_private.plan_matches_assignment(p_assignment jsonb, p_plan jsonb) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  a_subject text := sefta_private.plan_norm(CASE WHEN p_assignment ? 'subject' THEN sefta_private.plan_field(p_assignment, 'subject')
                                                 ELSE sefta_private.plan_field(p_assignment, 'subjectName') END);
  p_subject text := sefta_private.plan_norm(sefta_private.plan_field(p_plan, 'subjectName'));
  v_first boolean;
  k text;
BEGIN
  IF sefta_private.plan_field(p_assignment, 'schoolId') <> '' AND sefta_private.plan_field(p_plan, 'schoolId') <> '' THEN
    IF sefta_private.plan_field(p_assignment, 'schoolId') <> sefta_private.plan_field(p_plan, 'schoolId') THEN
      RETURN false;
    END IF;
  ELSIF sefta_private.plan_norm(sefta_private.plan_field(p_assignment, 'schoolName')) <> ''
        AND sefta_private.plan_norm(sefta_private.plan_field(p_plan, 'schoolName')) <> ''
        AND sefta_private.plan_norm(sefta_private.plan_field(p_assignment, 'schoolName'))
            <> sefta_private.plan_norm(sefta_private.plan_field(p_plan, 'schoolName')) THEN
    RETURN false;
  END IF;
  IF sefta_private.plan_field(p_assignment, 'subjectId') <> '' AND sefta_private.plan_field(p_plan, 'subjectId') <> '' THEN
    v_first := sefta_private.plan_field(p_assignment, 'subjectId') = sefta_private.plan_field(p_plan, 'subjectId');
  ELSIF sefta_private.plan_norm(sefta_private.plan_field(p_assignment, 'subject')) <> '' AND p_subject <> '' THEN
    v_first := sefta_private.plan_norm(sefta_private.plan_field(p_assignment, 'subject')) = p_subject;
  ELSE
    v_first := true;
  END IF;
  IF NOT v_first AND a_subject <> '' AND p_subject <> '' AND a_subject <> p_subject THEN
    RETURN false;
  END IF;
  FOREACH k IN ARRAY ARRAY['grade', 'section'] LOOP
    IF sefta_private.plan_field(p_assignment, k || 'Id') <> '' AND sefta_private.plan_field(p_plan, k || 'Id') <> '' THEN
      IF sefta_private.plan_field(p_assignment, k || 'Id') <> sefta_private.plan_field(p_plan, k || 'Id') THEN
        RETURN false;
      END IF;
    ELSIF sefta_private.plan_norm(sefta_private.plan_field(p_assignment, k || 'Name')) <> ''
          AND sefta_private.plan_norm(sefta_private.plan_field(p_plan, k || 'Name')) <> ''
          AND sefta_private.plan_norm(sefta_private.plan_field(p_assignment, k || 'Name'))
              <> sefta_private.plan_norm(sefta_private.plan_field(p_plan, k || 'Name')) THEN
      RETURN false;
    END IF;
  END LOOP;
  RETURN true;
END
$$;

-- A new committee document id: the prefix, the current time in microseconds and the caller's id with every sign
-- outside A-Z, a-z, 0-9, "_" and "-" replaced by "_".
CREATE OR REPLACE FUNCTION sefta_private.plan_new_id(p_prefix text) RETURNS text
LANGUAGE sql VOLATILE SET search_path = '' AS $$
  SELECT p_prefix || '_' || (floor(extract(epoch FROM clock_timestamp()) * 1000000))::bigint::text || '_'
         || regexp_replace(coalesce(auth.uid()::text, ''), '[^A-Za-z0-9_-]', '_', 'g')
$$;

-- A period day sent by the program (the UTC instant of a picked day's local midnight), or null when it is not an
-- ISO-8601 date-time.
CREATE OR REPLACE FUNCTION sefta_private.plan_instant(p_text text) RETURNS timestamptz
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_text IS NULL OR p_text !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}(:[0-9]{2}(\.[0-9]{1,6})?)?(Z|[+-][0-9]{2}:?[0-9]{2})$' THEN
    RETURN NULL;
  END IF;
  RETURN p_text::timestamptz;
EXCEPTION WHEN others THEN
  RETURN NULL;
END
$$;

-- The request text of a period (labels as the committee's own calendar shows them, dd/MM/yyyy).
CREATE OR REPLACE FUNCTION sefta_private.plan_request_text(p_start_label text, p_end_label text, p_school_name text, p_note text)
RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT 'يرجى إرسال الخطة الشهرية للفترة ' || p_start_label || ' - ' || p_end_label
         || CASE WHEN sefta_private.trim_ws(coalesce(p_school_name, '')) <> ''
                 THEN E'\n' || 'المدرسة: ' || sefta_private.trim_ws(p_school_name) ELSE '' END
         || CASE WHEN sefta_private.trim_ws(coalesce(p_note, '')) <> '' THEN E'\n' || sefta_private.trim_ws(p_note) ELSE '' END
$$;

-- ---------------------------------------------------------------------------------------------
-- Caller helpers

-- The schools whose plans the caller reads: an active committee's, manager's or monitor's schools ('{}' for
-- everybody else; the administrator passes the table's own rule).
CREATE OR REPLACE FUNCTION sefta_private.caller_plan_reader_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active_of(p_caller) OR sefta_private.caller_role_of(p_caller) NOT IN ('examCommittee', 'manager', 'monitor') THEN
    RETURN '{}';
  END IF;
  RETURN sefta_private.caller_school_ids_of(p_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_plan_reader_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_plan_reader_schools_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_plan_reader_schools_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- Refuses every caller but an active exam committee (with this school among its schools, when one is given).
CREATE OR REPLACE FUNCTION sefta_private.plan_require_committee(p_school_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'examCommittee' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الإجراء من صلاحية اللجنة الامتحانية فقط';
  END IF;
  IF p_school_id IS NOT NULL AND NOT (p_school_id = ANY (sefta_private.caller_school_ids())) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه المدرسة خارج نطاق اللجنة';
  END IF;
END
$$;

-- Refuses every caller but an active teacher.
CREATE OR REPLACE FUNCTION sefta_private.plan_require_teacher() RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعذر تحديد حساب المدرس';
  END IF;
  IF NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إرسال الخطط من صلاحية المدرسين فقط';
  END IF;
END
$$;

-- The live teacher records linked to a school (by schoolIds, schoolId or an assignment's schoolId).
CREATE OR REPLACE FUNCTION sefta_private.plan_school_teacher_rows(p_school_id text)
RETURNS TABLE (document_id text, data jsonb)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT d.document_id, d.data FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.data ->> 'role' = 'teacher'
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND p_school_id = ANY (sefta_private.profile_school_ids(d.data))
$$;

-- The active committees of a school (their uid, else their record id): who hears of a plan sent for it.
CREATE OR REPLACE FUNCTION sefta_private.plan_school_committees(p_school_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(jsonb_agg(DISTINCT coalesce(nullif(sefta_private.plan_field(d.data, 'uid'), ''), d.document_id)), '[]'::jsonb)
    FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.data ->> 'role' = 'examCommittee'
     AND coalesce(p_school_id, '') <> ''
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
     AND p_school_id = ANY (sefta_private.json_text_list(d.data -> 'schoolIds'))
$$;

-- Writes one document whole (p_merge false) or lays the given keys over the stored one (p_merge true).
CREATE OR REPLACE FUNCTION sefta_private.plan_put(p_collection text, p_id text, p_data jsonb, p_merge boolean) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (p_collection || '/' || p_id, p_collection, p_id, p_data, clock_timestamp())
  ON CONFLICT (path) DO UPDATE
    SET data = CASE WHEN p_merge THEN (public.sefta_documents.data - '_deleted' - '_deletedAt') || EXCLUDED.data
                    ELSE EXCLUDED.data END,
        updated_at = EXCLUDED.updated_at;
END
$$;

-- The live document at a path, locked for the rest of the call (null when absent or soft-deleted).
CREATE OR REPLACE FUNCTION sefta_private.plan_locked(p_collection text, p_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v jsonb;
BEGIN
  IF coalesce(p_id, '') = '' OR strpos(p_id, '/') > 0 THEN
    RETURN NULL;
  END IF;
  SELECT d.data INTO v FROM public.sefta_documents d WHERE d.path = p_collection || '/' || p_id FOR UPDATE;
  IF v IS NULL OR jsonb_typeof(v) <> 'object' OR v -> '_deleted' = 'true'::jsonb THEN
    RETURN NULL;
  END IF;
  RETURN v;
END
$$;

-- The pages of a plan: both at least 1 and the last not before the first.
CREATE OR REPLACE FUNCTION sefta_private.plan_check_pages(p_from integer, p_to integer) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_from IS NULL OR p_to IS NULL OR p_from < 1 OR p_to < 1 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب الصفحات بشكل صحيح';
  END IF;
  IF p_to < p_from THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'صفحة النهاية لا يمكن أن تكون قبل صفحة البداية';
  END IF;
  IF p_to > 100000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب الصفحات بشكل صحيح';
  END IF;
END
$$;

-- The calling teacher's own stored assignment with the key of the one the program sent (null when none).
CREATE OR REPLACE FUNCTION sefta_private.plan_caller_assignment(p_assignment jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text := sefta_private.plan_assignment_key(coalesce(p_assignment, '{}'::jsonb));
  v_profile jsonb := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_item jsonb;
BEGIN
  IF v_key = '' OR sefta_private.plan_field(p_assignment, 'schoolId') = '' OR jsonb_typeof(v_profile -> 'assignments') <> 'array' THEN
    RETURN NULL;
  END IF;
  FOR v_item IN SELECT e.value FROM jsonb_array_elements(v_profile -> 'assignments') AS e(value) LOOP
    IF jsonb_typeof(v_item) = 'object' AND sefta_private.plan_assignment_key(v_item) = v_key THEN
      RETURN v_item;
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;

-- The plan fields of an assignment, as the plan records keep them.
CREATE OR REPLACE FUNCTION sefta_private.plan_assignment_fields(p_item jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT jsonb_build_object(
    'assignmentKey', sefta_private.plan_assignment_key(p_item),
    'schoolId', sefta_private.plan_field(p_item, 'schoolId'),
    'schoolName', CASE WHEN jsonb_typeof(p_item -> 'schoolName') IN ('string', 'number') THEN p_item ->> 'schoolName' ELSE '' END,
    'subjectId', CASE WHEN jsonb_typeof(p_item -> 'subjectId') IN ('string', 'number') THEN p_item ->> 'subjectId' ELSE '' END,
    'subjectName', CASE WHEN jsonb_typeof(p_item -> 'subject') IN ('string', 'number') THEN p_item ->> 'subject'
                        WHEN jsonb_typeof(p_item -> 'subjectName') IN ('string', 'number') THEN p_item ->> 'subjectName' ELSE '' END,
    'gradeId', CASE WHEN jsonb_typeof(p_item -> 'gradeId') IN ('string', 'number') THEN p_item ->> 'gradeId' ELSE '' END,
    'gradeName', CASE WHEN jsonb_typeof(p_item -> 'gradeName') IN ('string', 'number') THEN p_item ->> 'gradeName' ELSE '' END,
    'sectionId', CASE WHEN jsonb_typeof(p_item -> 'sectionId') IN ('string', 'number') THEN p_item ->> 'sectionId' ELSE '' END,
    'sectionName', CASE WHEN jsonb_typeof(p_item -> 'sectionName') IN ('string', 'number') THEN p_item ->> 'sectionName' ELSE '' END)
$$;

-- The caller's display name: fullName, else name, else the fallback.
CREATE OR REPLACE FUNCTION sefta_private.plan_caller_name(p_fallback text) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.plan_field(sefta_private.caller_profile(), 'fullName'), ''),
                  nullif(sefta_private.plan_field(sefta_private.caller_profile(), 'name'), ''), p_fallback)
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures of the committee

-- The teachers of one of the calling committee's schools: [{uid, _documentId, fullName, name, schoolIds, schoolId,
-- assignments}] ordered by fullName, else name (code-unit order). A committee reads no teacher record itself.
CREATE OR REPLACE FUNCTION public.sefta_plan_school_teachers_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  PERFORM sefta_private.plan_require_committee(coalesce(p_school_id, ''));
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'uid', coalesce(nullif(sefta_private.plan_field(t.data, 'uid'), ''), t.document_id),
             '_documentId', t.document_id,
             'fullName', coalesce(t.data -> 'fullName', 'null'::jsonb), 'name', coalesce(t.data -> 'name', 'null'::jsonb),
             'schoolIds', coalesce(t.data -> 'schoolIds', '[]'::jsonb), 'schoolId', coalesce(t.data -> 'schoolId', 'null'::jsonb),
             'assignments', CASE WHEN jsonb_typeof(t.data -> 'assignments') = 'array' THEN t.data -> 'assignments' ELSE '[]'::jsonb END)
           ORDER BY coalesce(t.data ->> 'fullName', t.data ->> 'name', '') COLLATE "C", t.document_id)
      FROM sefta_private.plan_school_teacher_rows(p_school_id) AS t), '[]'::jsonb);
END
$$;

-- Sends a monthly plan request of the calling committee for one of its schools to teachers of that school.
--   p_teachers: [{id, name}] in the committee's order (an entry without id is only named in teacherNames);
--   p_start, p_end: the period's days (ISO-8601 instants); p_start_label, p_end_label: the same days as dd/MM/yyyy.
-- Writes the request and one message per addressed teacher; answers {requestId, teacherIds, message}.
CREATE OR REPLACE FUNCTION public.sefta_plan_monthly_request_send_v1(p_school_id text, p_school_name text, p_start text,
  p_end text, p_start_label text, p_end_label text, p_note text, p_teachers jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_school_name text := sefta_private.trim_ws(coalesce(p_school_name, ''));
  v_note text := sefta_private.trim_ws(coalesce(p_note, ''));
  v_start timestamptz := sefta_private.plan_instant(p_start);
  v_end timestamptz := sefta_private.plan_instant(p_end);
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_id text;
  v_ids text[] := '{}';
  v_names jsonb := '[]'::jsonb;
  v_allowed text[];
  v_entry jsonb;
  v_tid text;
  v_tname text;
  v_name_of jsonb := '{}'::jsonb;
  v_committee_name text;
  v_school_ids jsonb;
  v_school_names jsonb;
  v_message text;
  v_common jsonb;
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  IF v_school = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر المدرسة أولاً';
  END IF;
  PERFORM sefta_private.plan_require_committee(v_school);
  IF p_teachers IS NULL OR jsonb_typeof(p_teachers) <> 'array' OR jsonb_array_length(p_teachers) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرساً واحداً على الأقل';
  END IF;
  IF jsonb_array_length(p_teachers) > 500 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عدد المدرسين أكبر من المسموح';
  END IF;
  IF v_start IS NULL OR v_end IS NULL OR coalesce(p_start_label, '') !~ '^[0-9]{2}/[0-9]{2}/[0-9]{4}$'
     OR coalesce(p_end_label, '') !~ '^[0-9]{2}/[0-9]{2}/[0-9]{4}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حدد فترة الخطة الشهرية';
  END IF;
  IF v_end < v_start THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تاريخ النهاية يجب أن يكون بعد البداية';
  END IF;
  IF length(v_note) > 4000 OR length(v_school_name) > 300 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نص الملاحظة أطول من المسموح';
  END IF;
  SELECT coalesce(array_agg(coalesce(nullif(sefta_private.plan_field(t.data, 'uid'), ''), t.document_id)), '{}')
    INTO v_allowed FROM sefta_private.plan_school_teacher_rows(v_school) AS t;
  FOR v_entry IN SELECT e.value FROM jsonb_array_elements(p_teachers) AS e(value) LOOP
    IF jsonb_typeof(v_entry) <> 'object' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات المدرسين غير صالحة';
    END IF;
    v_tid := sefta_private.plan_field(v_entry, 'id');
    v_tname := coalesce(nullif(sefta_private.plan_field(v_entry, 'name'), ''), 'مدرس');
    v_names := v_names || to_jsonb(left(v_tname, 300));
    CONTINUE WHEN v_tid = '';
    IF NOT (v_tid = ANY (v_allowed)) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن إرسال الطلب إلى مدرس خارج هذه المدرسة';
    END IF;
    IF NOT (v_tid = ANY (v_ids)) THEN
      v_ids := v_ids || v_tid;
      v_name_of := v_name_of || jsonb_build_object(v_tid, left(v_tname, 300));
    END IF;
  END LOOP;
  IF cardinality(v_ids) = 0 AND jsonb_array_length(v_names) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرساً واحداً على الأقل';
  END IF;
  v_committee_name := sefta_private.plan_caller_name('اللجنة الامتحانية');
  v_school_ids := jsonb_build_array(v_school);
  v_school_names := CASE WHEN v_school_name <> '' THEN jsonb_build_array(v_school_name) ELSE '[]'::jsonb END;
  v_id := sefta_private.plan_new_id('monthly_request');
  PERFORM sefta_private.plan_put('exam_monthly_plan_requests', v_id, jsonb_build_object(
    'committeeUid', auth.uid()::text, 'committeeName', v_committee_name, 'teacherIds', to_jsonb(v_ids),
    'teacherNames', v_names, 'schoolIds', v_school_ids, 'schoolNames', v_school_names, 'schoolId', v_school,
    'startDate', sefta_private.iso_utc_text(v_start), 'endDate', sefta_private.iso_utc_text(v_end), 'note', v_note,
    'status', 'open', 'createdAt', v_now, 'updatedAt', v_now)
    || CASE WHEN v_school_name <> '' THEN jsonb_build_object('schoolName', v_school_name) ELSE '{}'::jsonb END, false);
  v_message := sefta_private.plan_request_text(p_start_label, p_end_label, v_school_name, v_note);
  v_common := jsonb_build_object(
    'committeeUid', auth.uid()::text, 'committeeName', v_committee_name, 'schoolIds', v_school_ids,
    'schoolNames', v_school_names, 'schoolId', v_school, 'type', 'monthlyPlanRequest', 'requestId', v_id,
    'title', 'طلب خطة شهرية', 'message', v_message, 'periodStart', sefta_private.iso_utc_text(v_start),
    'periodEnd', sefta_private.iso_utc_text(v_end), 'isRead', false, 'status', 'pending', 'createdAt', v_now, 'updatedAt', v_now)
    || CASE WHEN v_school_name <> '' THEN jsonb_build_object('schoolName', v_school_name) ELSE '{}'::jsonb END;
  FOREACH v_tid IN ARRAY v_ids LOOP
    PERFORM sefta_private.plan_put('exam_committee_messages', sefta_private.plan_new_id('committee_message') || '_' || md5(v_tid),
      v_common || jsonb_build_object('recipientUid', v_tid, 'recipientName', v_name_of ->> v_tid), false);
  END LOOP;
  RETURN jsonb_build_object('requestId', v_id, 'teacherIds', to_jsonb(v_ids), 'message', v_message);
END
$$;

-- Changes the period and the note of one of the calling committee's own requests, and the period of the plans and
-- request messages of that request (their read and answer states stay). Answers {requestId, message}.
CREATE OR REPLACE FUNCTION public.sefta_plan_monthly_request_update_v1(p_request_id text, p_start text, p_end text,
  p_start_label text, p_end_label text, p_note text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_request_id, ''));
  v_start timestamptz := sefta_private.plan_instant(p_start);
  v_end timestamptz := sefta_private.plan_instant(p_end);
  v_note text := sefta_private.trim_ws(coalesce(p_note, ''));
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_request jsonb;
  v_message text;
  v_period jsonb;
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  IF v_start IS NULL OR v_end IS NULL OR coalesce(p_start_label, '') !~ '^[0-9]{2}/[0-9]{2}/[0-9]{4}$'
     OR coalesce(p_end_label, '') !~ '^[0-9]{2}/[0-9]{2}/[0-9]{4}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حدد فترة الخطة الشهرية';
  END IF;
  IF v_end < v_start THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تاريخ النهاية يجب أن يكون بعد البداية';
  END IF;
  IF length(v_note) > 4000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نص الملاحظة أطول من المسموح';
  END IF;
  v_request := sefta_private.plan_locked('exam_monthly_plan_requests', v_id);
  IF v_request IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'طلب الخطة الشهرية غير موجود';
  END IF;
  IF sefta_private.plan_field(v_request, 'committeeUid') <> auth.uid()::text THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن تعديل طلب تابع للجنة أخرى';
  END IF;
  v_period := jsonb_build_object('periodStart', sefta_private.iso_utc_text(v_start),
                                 'periodEnd', sefta_private.iso_utc_text(v_end), 'updatedAt', v_now);
  PERFORM sefta_private.plan_put('exam_monthly_plan_requests', v_id, jsonb_build_object(
    'startDate', sefta_private.iso_utc_text(v_start), 'endDate', sefta_private.iso_utc_text(v_end), 'note', v_note,
    'updatedAt', v_now), true);
  UPDATE public.sefta_documents d SET data = d.data || v_period, updated_at = clock_timestamp()
   WHERE d.collection_path = 'teacher_monthly_plans' AND d.data ->> 'requestId' = v_id;
  v_message := sefta_private.plan_request_text(p_start_label, p_end_label, sefta_private.plan_field(v_request, 'schoolName'), v_note);
  UPDATE public.sefta_documents d SET data = d.data || v_period || jsonb_build_object('message', v_message),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'exam_committee_messages' AND d.data ->> 'requestId' = v_id
     AND d.data ->> 'type' = 'monthlyPlanRequest';
  RETURN jsonb_build_object('requestId', v_id, 'message', v_message);
END
$$;

-- Deletes one of the calling committee's own requests: p_request_type "monthly" (a monthly plan request with the
-- plans sent for it, their edit requests and its messages) or "questions" (a question delivery request with its
-- messages). A request of another committee, or none, is refused.
CREATE OR REPLACE FUNCTION public.sefta_exam_committee_delete_request(p_request_type text, p_request_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_request_id, ''));
  v_collection text;
  v_message_type text;
  v_request jsonb;
  v_removed integer := 0;
  v_count integer;
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  IF p_request_type = 'monthly' THEN
    v_collection := 'exam_monthly_plan_requests';
    v_message_type := 'monthlyPlanRequest';
  ELSIF p_request_type = 'questions' THEN
    v_collection := 'exam_question_requests';
    v_message_type := 'questionDeliveryRequest';
  ELSE
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الطلب غير صحيح';
  END IF;
  IF v_id = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تعذر تحديد الطلب';
  END IF;
  v_request := sefta_private.plan_locked(v_collection, v_id);
  IF v_request IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الطلب غير موجود';
  END IF;
  IF sefta_private.plan_field(v_request, 'committeeUid') <> auth.uid()::text THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حذف طلب تابع للجنة أخرى';
  END IF;
  IF p_request_type = 'monthly' THEN
    DELETE FROM public.sefta_documents d
     WHERE d.collection_path = 'exam_monthly_plan_edit_requests'
       AND (d.data ->> 'requestId' = v_id
            OR d.data ->> 'planId' IN (SELECT p.document_id FROM public.sefta_documents p
                                        WHERE p.collection_path = 'teacher_monthly_plans' AND p.data ->> 'requestId' = v_id));
    GET DIAGNOSTICS v_count = ROW_COUNT;
    v_removed := v_removed + v_count;
    DELETE FROM public.sefta_documents d WHERE d.collection_path = 'teacher_monthly_plans' AND d.data ->> 'requestId' = v_id;
    GET DIAGNOSTICS v_count = ROW_COUNT;
    v_removed := v_removed + v_count;
  END IF;
  DELETE FROM public.sefta_documents d
   WHERE d.collection_path = 'exam_committee_messages' AND d.data ->> 'requestId' = v_id AND d.data ->> 'type' = v_message_type;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  v_removed := v_removed + v_count;
  DELETE FROM public.sefta_documents d WHERE d.path = v_collection || '/' || v_id;
  RETURN jsonb_build_object('requestId', v_id, 'removed', v_removed + 1);
END
$$;

-- Answers a teacher's edit request addressed to the calling committee: approved or rejected with a note. Under the
-- request's row lock: a pending request takes the answer (written true); the same answer again (a retry whose reply
-- was lost, a double click, a second member of the committee answering alike) writes nothing and answers written
-- false, so the teacher is told once; the other answer to a request already answered is refused (40001), so one
-- reviewer never silently undoes another's decision; a used approval stays used.
-- Answers {teacherId, subjectName, status, written}.
CREATE OR REPLACE FUNCTION public.sefta_plan_edit_review_v1(p_edit_request_id text, p_approved boolean, p_note text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_edit_request_id, ''));
  v_request jsonb;
  v_status text;
  v_answer text := CASE WHEN coalesce(p_approved, false) THEN 'approved' ELSE 'rejected' END;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  v_request := sefta_private.plan_locked('exam_monthly_plan_edit_requests', v_id);
  IF v_request IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'طلب التعديل غير موجود';
  END IF;
  IF NOT (sefta_private.plan_field(v_request, 'committeeUid') = auth.uid()::text
          OR (sefta_private.plan_field(v_request, 'committeeUid') = ''
              AND sefta_private.plan_field(v_request, 'schoolId') = ANY (sefta_private.caller_school_ids()))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'طلب التعديل موجه إلى لجنة أخرى';
  END IF;
  v_status := sefta_private.plan_field(v_request, 'status');
  IF v_status = 'used' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'استخدم المدرس هذه الموافقة وعدّل خطته بالفعل';
  END IF;
  IF length(coalesce(p_note, '')) > 2000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نص الملاحظة أطول من المسموح';
  END IF;
  IF v_status = v_answer THEN
    RETURN jsonb_build_object('teacherId', sefta_private.plan_field(v_request, 'teacherId'),
                              'subjectName', sefta_private.plan_field(v_request, 'subjectName'),
                              'status', v_status, 'written', false);
  END IF;
  IF v_status = 'approved' THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تمت الموافقة على طلب فتح الخطة من قبل، أعد التحميل';
  END IF;
  IF v_status = 'rejected' THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تم رفض طلب فتح الخطة من قبل، أعد التحميل';
  END IF;
  PERFORM sefta_private.plan_put('exam_monthly_plan_edit_requests', v_id, jsonb_build_object(
    'status', v_answer,
    'reviewNote', sefta_private.trim_ws(coalesce(p_note, '')), 'reviewedBy', auth.uid()::text,
    'reviewedAt', v_now, 'updatedAt', v_now), true);
  RETURN jsonb_build_object('teacherId', sefta_private.plan_field(v_request, 'teacherId'),
                            'subjectName', sefta_private.plan_field(v_request, 'subjectName'),
                            'status', v_answer, 'written', true);
END
$$;

-- Settles a monthly plan of one of the calling committee's schools: "extended" with compensation lessons or
-- "skipped" with a reason.
CREATE OR REPLACE FUNCTION public.sefta_plan_resolve_v1(p_plan_id text, p_resolution_type text, p_reason text,
  p_compensation_lessons jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_plan_id, ''));
  v_plan jsonb;
  v_lessons jsonb := coalesce(p_compensation_lessons, '[]'::jsonb);
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  IF coalesce(p_resolution_type, '') NOT IN ('extended', 'skipped') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع معالجة الخطة غير صحيح';
  END IF;
  IF jsonb_typeof(v_lessons) <> 'array' OR jsonb_array_length(v_lessons) > 200
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(v_lessons) e(value) WHERE jsonb_typeof(e.value) <> 'object')
     OR length(v_lessons::text) > 100000 OR length(coalesce(p_reason, '')) > 2000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات معالجة الخطة غير صالحة';
  END IF;
  v_plan := sefta_private.plan_locked('teacher_monthly_plans', v_id);
  IF v_plan IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الخطة غير موجودة';
  END IF;
  PERFORM sefta_private.plan_require_committee(sefta_private.plan_field(v_plan, 'schoolId'));
  PERFORM sefta_private.plan_put('teacher_monthly_plans', v_id, jsonb_build_object(
    'resolutionType', p_resolution_type, 'resolutionReason', sefta_private.trim_ws(coalesce(p_reason, '')),
    'compensationLessons', v_lessons, 'resolvedAt', v_now, 'updatedAt', v_now), true);
  RETURN jsonb_build_object('planId', v_id, 'resolvedAt', v_now);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures of the teacher

-- Sends (or, with an approved edit request, resends) the calling teacher's monthly plan of one of its own
-- assignments for a request addressed to it. Answers {planId, isNew, assignmentKey, label parts, committeeUids}.
CREATE OR REPLACE FUNCTION public.sefta_plan_monthly_submit_v1(p_request_id text, p_assignment jsonb, p_from_page integer,
  p_to_page integer, p_details text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text;
  v_request_id text := sefta_private.trim_ws(coalesce(p_request_id, ''));
  v_request jsonb;
  v_assignment jsonb;
  v_fields jsonb;
  v_key text;
  v_school text;
  v_scope text[];
  v_plan_id text;
  v_is_new boolean := true;
  v_edit_id text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  r record;
BEGIN
  PERFORM sefta_private.plan_require_teacher();
  v_uid := auth.uid()::text;
  PERFORM sefta_private.plan_check_pages(p_from_page, p_to_page);
  IF length(coalesce(p_details, '')) > 20000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تفاصيل الخطة أطول من المسموح';
  END IF;
  -- The request is locked: submissions of one request run one after the other, so the lock of a sent plan and
  -- the single use of an approval hold.
  v_request := sefta_private.plan_locked('exam_monthly_plan_requests', v_request_id);
  IF v_request IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'طلب الخطة غير موجود';
  END IF;
  IF NOT (v_uid = ANY (sefta_private.json_text_list(v_request -> 'teacherIds'))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الطلب غير موجه إلى حسابك';
  END IF;
  v_assignment := sefta_private.plan_caller_assignment(p_assignment);
  IF v_assignment IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تعذر تحديد المادة المرتبطة بالخطة';
  END IF;
  v_fields := sefta_private.plan_assignment_fields(v_assignment);
  v_key := v_fields ->> 'assignmentKey';
  v_school := v_fields ->> 'schoolId';
  v_scope := sefta_private.json_text_list(v_request -> 'schoolIds');
  IF cardinality(v_scope) > 0 AND NOT (v_school = ANY (v_scope)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه المادة خارج نطاق طلب اللجنة';
  END IF;
  FOR r IN SELECT d.document_id, d.data FROM public.sefta_documents d
            WHERE d.collection_path = 'teacher_monthly_plans' AND d.data ->> 'requestId' = v_request_id
              AND d.data ->> 'teacherId' = v_uid AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
            ORDER BY d.created_at, d.document_id LOOP
    IF sefta_private.plan_key(r.data) = v_key OR sefta_private.plan_matches_assignment(v_assignment, r.data) THEN
      v_plan_id := r.document_id;
      v_is_new := false;
      EXIT;
    END IF;
  END LOOP;
  IF NOT v_is_new THEN
    SELECT e.document_id INTO v_edit_id FROM public.sefta_documents e
     WHERE e.collection_path = 'exam_monthly_plan_edit_requests' AND e.data ->> 'planId' = v_plan_id
       AND e.data ->> 'teacherId' = v_uid AND e.data ->> 'status' = 'approved'
       AND coalesce(e.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     ORDER BY e.data ->> 'createdAt' DESC NULLS LAST, e.created_at DESC LIMIT 1;
    IF v_edit_id IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = 'الخطة مرسلة ومقفلة. أرسل طلب تعديل مع السبب وانتظر موافقة اللجنة.';
    END IF;
  ELSE
    v_plan_id := sefta_private.plan_new_id('monthly_plan') || '_' || substr(md5(v_key), 1, 8);
  END IF;
  PERFORM sefta_private.plan_put('teacher_monthly_plans', v_plan_id, v_fields || jsonb_build_object(
    'requestId', v_request_id, 'teacherId', v_uid, 'teacherName', sefta_private.plan_caller_name('مدرس'),
    'periodStart', coalesce(v_request -> 'startDate', 'null'::jsonb), 'periodEnd', coalesce(v_request -> 'endDate', 'null'::jsonb),
    'fromPage', p_from_page, 'toPage', p_to_page, 'targetPage', p_to_page,
    'details', sefta_private.trim_ws(coalesce(p_details, '')), 'status', 'submitted', 'resolutionType', '',
    'resolutionReason', '', 'compensationLessons', '[]'::jsonb, 'updatedAt', v_now)
    || CASE WHEN v_is_new THEN jsonb_build_object('createdAt', v_now) ELSE '{}'::jsonb END, NOT v_is_new);
  IF NOT v_is_new THEN
    UPDATE public.sefta_documents d SET data = d.data - 'resolvedAt', updated_at = clock_timestamp()
     WHERE d.path = 'teacher_monthly_plans/' || v_plan_id;
    PERFORM sefta_private.plan_put('exam_monthly_plan_edit_requests', v_edit_id,
      jsonb_build_object('status', 'used', 'usedAt', v_now, 'updatedAt', v_now), true);
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('status', 'inProgress', 'answeredAt', v_now, 'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'exam_committee_messages' AND d.data ->> 'recipientUid' = v_uid
     AND d.data ->> 'requestId' = v_request_id AND d.data ->> 'type' = 'monthlyPlanRequest';
  RETURN jsonb_build_object('planId', v_plan_id, 'isNew', v_is_new, 'assignmentKey', v_key, 'usedEditRequestId', v_edit_id,
                            'committeeUids', sefta_private.plan_school_committees(v_school));
END
$$;

-- Sends or rewrites the calling teacher's annual plan of one of its own assignments for an academic year (never
-- locked). Answers {planId, isNew, assignmentKey, committeeUids}.
CREATE OR REPLACE FUNCTION public.sefta_plan_annual_submit_v1(p_academic_year text, p_assignment jsonb, p_from_page integer,
  p_to_page integer, p_details text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text;
  v_year text := sefta_private.trim_ws(coalesce(p_academic_year, ''));
  v_assignment jsonb;
  v_fields jsonb;
  v_key text;
  v_plan_id text;
  v_is_new boolean := true;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  r record;
BEGIN
  PERFORM sefta_private.plan_require_teacher();
  v_uid := auth.uid()::text;
  PERFORM sefta_private.plan_check_pages(p_from_page, p_to_page);
  IF v_year !~ '^[0-9]{4}-[0-9]{4}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر السنة الدراسية';
  END IF;
  IF length(coalesce(p_details, '')) > 20000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تفاصيل الخطة أطول من المسموح';
  END IF;
  v_assignment := sefta_private.plan_caller_assignment(p_assignment);
  IF v_assignment IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تعذر تحديد المادة المرتبطة بالخطة';
  END IF;
  v_fields := sefta_private.plan_assignment_fields(v_assignment);
  v_key := v_fields ->> 'assignmentKey';
  -- One teacher's annual submissions run one after the other (lock on the teacher's own record).
  PERFORM 1 FROM public.sefta_documents d WHERE d.path = 'users/' || v_uid FOR UPDATE;
  FOR r IN SELECT d.document_id, d.data FROM public.sefta_documents d
            WHERE d.collection_path = 'teacher_annual_plans' AND d.data ->> 'teacherId' = v_uid
              AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
            ORDER BY d.created_at, d.document_id LOOP
    IF sefta_private.plan_field(r.data, 'academicYear') = v_year AND sefta_private.plan_key(r.data) = v_key THEN
      v_plan_id := r.document_id;
      v_is_new := false;
      EXIT;
    END IF;
  END LOOP;
  IF v_is_new THEN
    v_plan_id := sefta_private.plan_new_id('annual_plan') || '_' || substr(md5(v_key || v_year), 1, 8);
  END IF;
  PERFORM sefta_private.plan_put('teacher_annual_plans', v_plan_id, v_fields || jsonb_build_object(
    'teacherId', v_uid, 'teacherName', sefta_private.plan_caller_name('مدرس'), 'academicYear', v_year,
    'fromPage', p_from_page, 'toPage', p_to_page, 'targetPage', p_to_page,
    'details', sefta_private.trim_ws(coalesce(p_details, '')), 'status', 'submitted', 'updatedAt', v_now)
    || CASE WHEN v_is_new THEN jsonb_build_object('createdAt', v_now) ELSE '{}'::jsonb END, NOT v_is_new);
  RETURN jsonb_build_object('planId', v_plan_id, 'isNew', v_is_new, 'assignmentKey', v_key,
                            'committeeUids', sefta_private.plan_school_committees(v_fields ->> 'schoolId'));
END
$$;

-- The calling teacher asks the committee of the plan's request to unlock one of its own sent monthly plans once.
-- Refused while it has a pending or an unused approved request for the plan. Answers {editRequestId, committeeUid}.
CREATE OR REPLACE FUNCTION public.sefta_plan_edit_request_v1(p_plan_id text, p_reason text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text;
  v_id text := sefta_private.trim_ws(coalesce(p_plan_id, ''));
  v_reason text := sefta_private.trim_ws(coalesce(p_reason, ''));
  v_plan jsonb;
  v_request jsonb;
  v_status text;
  v_edit_id text;
  v_school text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.plan_require_teacher();
  v_uid := auth.uid()::text;
  IF char_length(v_reason) < 3 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب سبب التعديل بشكل واضح';
  END IF;
  IF char_length(v_reason) > 2000 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'سبب التعديل أطول من المسموح';
  END IF;
  v_plan := sefta_private.plan_locked('teacher_monthly_plans', v_id);
  IF v_id = '' OR v_plan IS NULL OR sefta_private.plan_field(v_plan, 'teacherId') <> v_uid THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تعذر تحديد الخطة';
  END IF;
  SELECT e.data ->> 'status' INTO v_status FROM public.sefta_documents e
   WHERE e.collection_path = 'exam_monthly_plan_edit_requests' AND e.data ->> 'planId' = v_id
     AND e.data ->> 'teacherId' = v_uid AND e.data ->> 'status' IN ('pending', 'approved')
     AND coalesce(e.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   ORDER BY e.data ->> 'createdAt' DESC NULLS LAST, e.created_at DESC LIMIT 1;
  IF v_status = 'pending' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'يوجد طلب تعديل قيد المراجعة لهذه المادة';
  ELSIF v_status = 'approved' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تمت الموافقة على التعديل بالفعل. افتح المادة وعدلها.';
  END IF;
  IF sefta_private.plan_field(v_plan, 'requestId') <> '' THEN
    SELECT d.data INTO v_request FROM public.sefta_documents d
     WHERE d.path = 'exam_monthly_plan_requests/' || sefta_private.plan_field(v_plan, 'requestId')
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  END IF;
  v_request := coalesce(v_request, '{}'::jsonb);
  v_school := CASE WHEN jsonb_typeof(v_plan -> 'schoolId') IN ('string', 'number') THEN v_plan ->> 'schoolId' ELSE '' END;
  v_edit_id := sefta_private.plan_new_id('monthly_edit');
  PERFORM sefta_private.plan_put('exam_monthly_plan_edit_requests', v_edit_id, jsonb_build_object(
    'planId', v_id, 'requestId', sefta_private.plan_field(v_plan, 'requestId'), 'teacherId', v_uid,
    'teacherName', coalesce(nullif(sefta_private.plan_field(v_plan, 'teacherName'), ''), 'مدرس'),
    'committeeUid', sefta_private.plan_field(v_request, 'committeeUid'),
    'committeeName', coalesce(nullif(sefta_private.plan_field(v_request, 'committeeName'), ''), 'اللجنة الامتحانية'),
    'schoolId', v_school, 'schoolName', coalesce(v_plan ->> 'schoolName', ''),
    'schoolIds', CASE WHEN sefta_private.trim_ws(v_school) <> '' THEN jsonb_build_array(v_school) ELSE '[]'::jsonb END,
    'assignmentKey', sefta_private.plan_key(v_plan),
    'subjectId', coalesce(v_plan ->> 'subjectId', ''), 'subjectName', coalesce(v_plan ->> 'subjectName', ''),
    'gradeId', coalesce(v_plan ->> 'gradeId', ''), 'gradeName', coalesce(v_plan ->> 'gradeName', ''),
    'sectionId', coalesce(v_plan ->> 'sectionId', ''), 'sectionName', coalesce(v_plan ->> 'sectionName', ''),
    'reason', v_reason, 'status', 'pending', 'createdAt', v_now, 'updatedAt', v_now), false);
  RETURN jsonb_build_object('editRequestId', v_edit_id, 'committeeUid', sefta_private.plan_field(v_request, 'committeeUid'));
END
$$;

-- The calling teacher marks its messages of one request read.
CREATE OR REPLACE FUNCTION public.sefta_plan_request_mark_read_v1(p_request_id text) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_count integer;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.plan_require_teacher();
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('isRead', true, 'readAt', v_now, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE d.collection_path = 'exam_committee_messages' AND d.data ->> 'recipientUid' = auth.uid()::text
     AND d.data ->> 'requestId' = sefta_private.trim_ws(coalesce(p_request_id, ''))
     AND d.data ->> 'type' = 'monthlyPlanRequest' AND coalesce(d.data -> 'isRead', 'false'::jsonb) <> 'true'::jsonb;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;


-- ---------------------------------------------------------------------------------------------
-- What the follow-up reads of a teacher's other records

-- The schools a caller follows a teacher's plans in: for an active committee, manager or monitor the caller's
-- schools that the teacher's record names; for the teacher itself all of them; '{}' for anybody else.
CREATE OR REPLACE FUNCTION sefta_private.plan_follow_schools(p_teacher_id text) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_teacher jsonb;
  v_schools text[];
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() OR coalesce(p_teacher_id, '') = '' THEN
    RETURN '{}';
  END IF;
  SELECT d.data INTO v_teacher FROM public.sefta_documents d
   WHERE d.path = 'users/' || p_teacher_id AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_teacher IS NULL OR coalesce(v_teacher ->> 'role', '') <> 'teacher' THEN
    RETURN '{}';
  END IF;
  v_schools := sefta_private.profile_school_ids(v_teacher);
  IF p_teacher_id = auth.uid()::text THEN
    RETURN v_schools;
  END IF;
  IF sefta_private.caller_role() NOT IN ('examCommittee', 'manager', 'monitor') THEN
    RETURN '{}';
  END IF;
  RETURN coalesce((SELECT array_agg(s) FROM unnest(v_schools) s WHERE s = ANY (sefta_private.caller_school_ids())), '{}');
END
$$;

-- A teacher's timetable rows ({dayName, timeText, schoolName, gradeName, sectionName, subject, subjectName}) for
-- the follow-up of its plans: to the teacher itself, and to the committees, managers and monitors of a school the
-- teacher works in. Refused to everybody else.
CREATE OR REPLACE FUNCTION public.sefta_plan_teacher_schedule_v1(p_teacher_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF cardinality(sefta_private.plan_follow_schools(p_teacher_id)) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن عرض جدول هذا المدرس';
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
             '_documentId', d.document_id, 'ownerId', d.data -> 'ownerId', 'dayName', d.data -> 'dayName',
             'timeText', d.data -> 'timeText', 'schoolName', d.data -> 'schoolName', 'gradeName', d.data -> 'gradeName',
             'sectionName', d.data -> 'sectionName', 'subject', d.data -> 'subject', 'subjectName', d.data -> 'subjectName'))
           ORDER BY d.created_at, d.document_id)
      FROM public.sefta_documents d
     WHERE d.collection_path = 'schedules' AND d.data ->> 'ownerId' = p_teacher_id
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), '[]'::jsonb);
END
$$;

-- A teacher's lesson preparations of the caller's schools, reduced to what the plan follow-up compares
-- (school, subject, grade, section, toPage, createdAt): to the same callers as the timetable above.
CREATE OR REPLACE FUNCTION public.sefta_plan_teacher_preparations_v1(p_teacher_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_schools text[] := sefta_private.plan_follow_schools(p_teacher_id);
BEGIN
  IF cardinality(v_schools) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن عرض تحضير هذا المدرس';
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_strip_nulls(jsonb_build_object(
             '_documentId', d.document_id, 'teacherId', d.data -> 'teacherId', 'entryType', d.data -> 'entryType',
             'schoolId', d.data -> 'schoolId', 'subjectId', d.data -> 'subjectId', 'subjectName', d.data -> 'subjectName',
             'subject', d.data -> 'subject', 'gradeId', d.data -> 'gradeId', 'gradeName', d.data -> 'gradeName',
             'sectionId', d.data -> 'sectionId', 'sectionName', d.data -> 'sectionName', 'toPage', d.data -> 'toPage',
             'createdAt', d.data -> 'createdAt'))
           ORDER BY d.created_at, d.document_id)
      FROM public.sefta_documents d
     WHERE d.collection_path = 'lesson_plans' AND d.data ->> 'teacherId' = p_teacher_id
       AND d.data ->> 'entryType' = 'preparation' AND d.school_id = ANY (v_schools)
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb), '[]'::jsonb);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Rights

REVOKE EXECUTE ON FUNCTION sefta_private.plan_norm(text), sefta_private.plan_field(jsonb, text),
  sefta_private.plan_assignment_key(jsonb), sefta_private.plan_key(jsonb), sefta_private.plan_matches_assignment(jsonb, jsonb),
  sefta_private.plan_new_id(text), sefta_private.plan_instant(text), sefta_private.plan_request_text(text, text, text, text),
  sefta_private.caller_plan_reader_schools(), sefta_private.plan_require_committee(text), sefta_private.plan_require_teacher(),
  sefta_private.plan_school_teacher_rows(text), sefta_private.plan_school_committees(text),
  sefta_private.plan_put(text, text, jsonb, boolean), sefta_private.plan_locked(text, text),
  sefta_private.plan_check_pages(integer, integer), sefta_private.plan_caller_assignment(jsonb),
  sefta_private.plan_assignment_fields(jsonb), sefta_private.plan_caller_name(text), sefta_private.plan_follow_schools(text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.caller_plan_reader_schools() TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_plan_school_teachers_v1(text),
  public.sefta_plan_monthly_request_send_v1(text, text, text, text, text, text, text, jsonb),
  public.sefta_plan_monthly_request_update_v1(text, text, text, text, text, text),
  public.sefta_exam_committee_delete_request(text, text), public.sefta_plan_edit_review_v1(text, boolean, text),
  public.sefta_plan_resolve_v1(text, text, text, jsonb),
  public.sefta_plan_monthly_submit_v1(text, jsonb, integer, integer, text),
  public.sefta_plan_annual_submit_v1(text, jsonb, integer, integer, text),
  public.sefta_plan_edit_request_v1(text, text), public.sefta_plan_request_mark_read_v1(text),
  public.sefta_plan_teacher_schedule_v1(text), public.sefta_plan_teacher_preparations_v1(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_plan_school_teachers_v1(text),
  public.sefta_plan_monthly_request_send_v1(text, text, text, text, text, text, text, jsonb),
  public.sefta_plan_monthly_request_update_v1(text, text, text, text, text, text),
  public.sefta_exam_committee_delete_request(text, text), public.sefta_plan_edit_review_v1(text, boolean, text),
  public.sefta_plan_resolve_v1(text, text, text, jsonb),
  public.sefta_plan_monthly_submit_v1(text, jsonb, integer, integer, text),
  public.sefta_plan_annual_submit_v1(text, jsonb, integer, integer, text),
  public.sefta_plan_edit_request_v1(text, text), public.sefta_plan_request_mark_read_v1(text),
  public.sefta_plan_teacher_schedule_v1(text), public.sefta_plan_teacher_preparations_v1(text)
  TO authenticated;

-- ---------------------------------------------------------------------------------------------
-- Reads

DROP POLICY IF EXISTS sefta_plan_requests_read_committee ON public.sefta_documents;
CREATE POLICY sefta_plan_requests_read_committee ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_monthly_plan_requests'
         AND data ->> 'committeeUid' = (SELECT sefta_private.caller_committee_uid()));

DROP POLICY IF EXISTS sefta_plan_requests_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_plan_requests_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_monthly_plan_requests'
         AND jsonb_typeof(data -> 'teacherIds') = 'array'
         AND data -> 'teacherIds' ? (SELECT sefta_private.caller_teacher_uid()));

DROP POLICY IF EXISTS sefta_plan_messages_read_own ON public.sefta_documents;
CREATE POLICY sefta_plan_messages_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_committee_messages'
         AND (data ->> 'recipientUid' = (SELECT auth.uid()::text)
              OR data ->> 'committeeUid' = (SELECT sefta_private.caller_committee_uid())));

DROP POLICY IF EXISTS sefta_plan_plans_read_own ON public.sefta_documents;
CREATE POLICY sefta_plan_plans_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('teacher_monthly_plans', 'teacher_annual_plans', 'exam_monthly_plan_edit_requests')
         AND data ->> 'teacherId' = (SELECT auth.uid()::text));

DROP POLICY IF EXISTS sefta_plan_plans_read_school ON public.sefta_documents;
CREATE POLICY sefta_plan_plans_read_school ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('teacher_monthly_plans', 'teacher_annual_plans')
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_plan_reader_schools())::text[]));
