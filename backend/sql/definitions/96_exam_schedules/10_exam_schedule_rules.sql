-- Access rules and procedures of the exam and quiz timetables: collection exam_schedules, one document per
-- timetable of one grade and section of a school ({scheduleType, schoolId, schoolName, gradeName, sectionId,
-- sectionName, title, items[{day, date, dateText, lessonName, subjectName, note, isCompleted}], updatedAt}).
--
-- Keepers:  the school's active managers and the active exam committees whose schools include it (and the system
--           administrator) keep the school's timetables.
-- Reading:  keepers read their schools' timetables. A student reads the timetables of their own class only, judged
--           by their students record: same school and grade, then the same section id, or for a record without a
--           section id the same section name; a student of no section reads none.
-- Writing:  nobody writes the collection directly. A save goes through sefta_exam_schedule_write_v1 (the whole
--           timetable, checked, with updatedAt from the server; it answers the section's students to notify), the
--           completion tick through sefta_exam_schedule_items_v1 (the items only). Both refuse a timetable stored
--           under another school.
-- Deleting: keepers delete their schools' timetables (hard delete).
-- Choices:  sefta_exam_schedule_classes_v1 answers the school's classes (grade, section id, section name, one per
--           student in register order) to its keepers, so a committee fills its choice lists without reading the
--           student records themselves.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- True when the caller keeps the exam timetables of this school: an active manager or exam committee whose schools
-- include it, or the system administrator.
CREATE OR REPLACE FUNCTION sefta_private.caller_keeps_exam_schedules_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF p_school_id IS NULL OR p_school_id = '' OR NOT sefta_private.caller_is_active() THEN
    RETURN false;
  END IF;
  IF sefta_private.is_super_admin() THEN
    RETURN true;
  END IF;
  RETURN sefta_private.caller_role() IN ('manager', 'examCommittee')
     AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- The schools whose exam timetables the caller keeps ('{}' for every other caller; the administrator is let
-- through by the table's own rule). Rules compare a row with this once per statement.
CREATE OR REPLACE FUNCTION sefta_private.caller_exam_schedule_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_is_active_of(p_caller) OR sefta_private.caller_role_of(p_caller) NOT IN ('manager', 'examCommittee') THEN
    RETURN '{}';
  END IF;
  RETURN sefta_private.caller_school_ids_of(p_caller);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_exam_schedule_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_exam_schedule_schools_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_exam_schedule_schools_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- True when an exam timetable belongs to a student's class (p_class as caller_student_class() gives it): the same
-- school (never empty) and grade, then the same section id; for a class without an id the same section name; a
-- class with neither matches nothing.
-- STRICT: for a caller who is no student the class is null, and the rule then skips the call for every row (a
-- call of this function costs far more than the rest of the row's test); null is no more true than false.
CREATE OR REPLACE FUNCTION sefta_private.exam_schedule_of_class(p_data jsonb, p_class jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE STRICT SET search_path = '' AS $$
  SELECT p_class IS NOT NULL
     AND coalesce(p_class ->> 'schoolId', '') <> ''
     AND sefta_private.trim_ws(coalesce(p_data ->> 'schoolId', '')) = p_class ->> 'schoolId'
     AND sefta_private.trim_ws(coalesce(p_data ->> 'gradeName', '')) = p_class ->> 'gradeName'
     AND CASE
           WHEN coalesce(p_class ->> 'sectionId', '') <> ''
             THEN sefta_private.trim_ws(coalesce(p_data ->> 'sectionId', '')) = p_class ->> 'sectionId'
           WHEN coalesce(p_class ->> 'sectionName', '') <> ''
             THEN sefta_private.trim_ws(coalesce(p_data ->> 'sectionName', '')) = p_class ->> 'sectionName'
           ELSE false
         END
$$;

-- The reason a timetable's items are refused, or null when they are sound: a list of 1 to 100 maps, each with the
-- texts day, date (a local midnight "yyyy-MM-ddT00:00:00.000"), dateText, lessonName and subjectName (both not
-- blank), note, and the flag isCompleted; texts within their lengths.
CREATE OR REPLACE FUNCTION sefta_private.exam_schedule_items_problem(p_items jsonb) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_item jsonb;
  v_key text;
  v_day date;
BEGIN
  IF p_items IS NULL OR jsonb_typeof(p_items) <> 'array' OR jsonb_array_length(p_items) = 0 THEN
    RETURN 'أكمل التاريخ والدرس واسم المادة لامتحان واحد على الأقل';
  END IF;
  IF jsonb_array_length(p_items) > 100 THEN
    RETURN 'الجدول الواحد يتسع لمئة امتحان على الأكثر.';
  END IF;
  FOR v_item IN SELECT e.value FROM jsonb_array_elements(p_items) AS e(value) LOOP
    IF jsonb_typeof(v_item) <> 'object' THEN
      RETURN 'بيانات الامتحانات غير صالحة.';
    END IF;
    FOR v_key IN SELECT k FROM jsonb_object_keys(v_item) AS k LOOP
      IF v_key NOT IN ('day', 'date', 'dateText', 'lessonName', 'subjectName', 'note', 'isCompleted') THEN
        RETURN 'بيانات الامتحانات غير صالحة.';
      END IF;
    END LOOP;
    IF jsonb_typeof(v_item -> 'day') IS DISTINCT FROM 'string'
       OR jsonb_typeof(v_item -> 'date') IS DISTINCT FROM 'string'
       OR jsonb_typeof(v_item -> 'dateText') IS DISTINCT FROM 'string'
       OR jsonb_typeof(v_item -> 'lessonName') IS DISTINCT FROM 'string'
       OR jsonb_typeof(v_item -> 'subjectName') IS DISTINCT FROM 'string'
       OR jsonb_typeof(v_item -> 'note') IS DISTINCT FROM 'string'
       OR jsonb_typeof(v_item -> 'isCompleted') IS DISTINCT FROM 'boolean' THEN
      RETURN 'بيانات الامتحانات غير صالحة.';
    END IF;
    IF v_item ->> 'date' !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T00:00:00\.000$' THEN
      RETURN 'تاريخ امتحان غير صالح.';
    END IF;
    BEGIN
      v_day := left(v_item ->> 'date', 10)::date;
    EXCEPTION WHEN others THEN
      RETURN 'تاريخ امتحان غير صالح.';
    END;
    IF sefta_private.trim_ws(v_item ->> 'lessonName') = '' OR sefta_private.trim_ws(v_item ->> 'subjectName') = '' THEN
      RETURN 'أكمل التاريخ والدرس واسم المادة لامتحان واحد على الأقل';
    END IF;
    IF length(v_item ->> 'day') > 20 OR length(v_item ->> 'dateText') > 20 OR length(v_item ->> 'lessonName') > 200
       OR length(v_item ->> 'subjectName') > 200 OR length(v_item ->> 'note') > 2000 THEN
      RETURN 'نص أحد الامتحانات أطول من المسموح.';
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;

-- The distinct authentication ids of the section's live students (school, grade as stored, section id trimmed), in
-- register order: the recipients of a timetable's push.
CREATE OR REPLACE FUNCTION sefta_private.exam_schedule_recipients(p_school_id text, p_grade text, p_section_id text)
RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT coalesce(jsonb_agg(u.uid ORDER BY u.pos), '[]'::jsonb)
    FROM (SELECT sefta_private.trim_ws(s.data ->> 'userUid') AS uid, min(s.created_at) AS pos
            FROM public.sefta_documents s
           WHERE s.collection_path = 'students'
             AND s.school_id = p_school_id
             AND s.data ->> 'gradeName' = p_grade
             AND sefta_private.trim_ws(coalesce(s.data ->> 'sectionId', '')) = sefta_private.trim_ws(p_section_id)
             AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
             AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
             AND jsonb_typeof(s.data -> 'userUid') = 'string'
             AND sefta_private.trim_ws(s.data ->> 'userUid') <> ''
           GROUP BY 1) AS u
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- Saves one exam or quiz timetable under its id.
--   p_document_id: the timetable's id (a new one is drawn by the client; an edited one keeps its id);
--   p_data:        exactly scheduleType ("exam"/"quiz"), schoolId, schoolName, gradeName, sectionId, sectionName,
--                  title and items.
-- The caller must keep the school named in p_data and, for a stored timetable, the school it is stored under.
-- The written keys replace the stored ones (other stored keys stay); updatedAt is the server's clock, createdAt
-- is set once. Answers {documentId, updatedAt, recipients}: the section's students to notify.
CREATE OR REPLACE FUNCTION public.sefta_exam_schedule_write_v1(p_document_id text, p_data jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_document_id, '');
  v_meta text[] := ARRAY['_documentId', '_collectionPath', '_path', '_createdAt', '_updatedAt'];
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_school text;
  v_key text;
  v_problem text;
  v_stored jsonb;
  v_doc jsonb;
BEGIN
  IF v_id = '' OR v_id <> sefta_private.trim_ws(v_id) OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف الجدول غير صالح.';
  END IF;
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الجدول غير صالحة.';
  END IF;
  FOR v_key IN SELECT k FROM jsonb_object_keys(p_data) AS k LOOP
    IF v_key NOT IN ('scheduleType', 'schoolId', 'schoolName', 'gradeName', 'sectionId', 'sectionName', 'title', 'items') THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الجدول غير صالحة.';
    END IF;
  END LOOP;
  IF jsonb_typeof(p_data -> 'schoolId') IS DISTINCT FROM 'string'
     OR jsonb_typeof(p_data -> 'schoolName') IS DISTINCT FROM 'string'
     OR jsonb_typeof(p_data -> 'gradeName') IS DISTINCT FROM 'string'
     OR jsonb_typeof(p_data -> 'sectionId') IS DISTINCT FROM 'string'
     OR jsonb_typeof(p_data -> 'sectionName') IS DISTINCT FROM 'string'
     OR jsonb_typeof(p_data -> 'title') IS DISTINCT FROM 'string'
     OR coalesce(p_data ->> 'scheduleType', '') NOT IN ('exam', 'quiz') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الجدول غير صالحة.';
  END IF;
  v_school := p_data ->> 'schoolId';
  IF NOT coalesce(sefta_private.caller_keeps_exam_schedules_of(v_school), false) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة جداول الامتحانات من صلاحية مدير المدرسة ولجنتها الامتحانية فقط';
  END IF;
  IF sefta_private.trim_ws(p_data ->> 'gradeName') = '' OR sefta_private.trim_ws(p_data ->> 'sectionId') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر الصف والشعبة أولاً.';
  END IF;
  IF sefta_private.trim_ws(p_data ->> 'title') = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم الجدول، مثلاً: الشهر الأول - الفصل الأول';
  END IF;
  IF length(p_data ->> 'title') > 200 OR length(p_data ->> 'schoolName') > 300 OR length(p_data ->> 'gradeName') > 200
     OR length(p_data ->> 'sectionId') > 200 OR length(p_data ->> 'sectionName') > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم الجدول أطول من المسموح.';
  END IF;
  v_problem := sefta_private.exam_schedule_items_problem(p_data -> 'items');
  IF v_problem IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = v_problem;
  END IF;

  -- The stored timetable, locked: two saves of one timetable run one after the other.
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'exam_schedules/' || v_id FOR UPDATE;
  IF v_stored IS NOT NULL AND (jsonb_typeof(v_stored) <> 'object' OR v_stored -> '_deleted' = 'true'::jsonb) THEN
    v_stored := NULL;
  END IF;
  IF v_stored IS NOT NULL
     AND NOT coalesce(sefta_private.caller_keeps_exam_schedules_of(coalesce(v_stored ->> 'schoolId', '')), false) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الجدول لا يتبع المدرسة الحالية';
  END IF;
  v_doc := coalesce(v_stored - v_meta, '{}'::jsonb) || p_data
           || jsonb_build_object('updatedAt', v_now, 'createdAt', coalesce(v_stored -> 'createdAt', to_jsonb(v_now)));
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('exam_schedules/' || v_id, 'exam_schedules', v_id, v_doc, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;

  RETURN jsonb_build_object('documentId', v_id, 'updatedAt', v_now,
                            'recipients', sefta_private.exam_schedule_recipients(v_school, p_data ->> 'gradeName',
                                                                                 p_data ->> 'sectionId'));
END
$$;

-- Stores a saved timetable's items (the completion tick): the items replace the stored ones and updatedAt is the
-- server's clock; nothing else changes. The caller must keep the school the timetable is stored under, and the
-- panel's school (p_school_id) must be that school. Answers {documentId, updatedAt}.
CREATE OR REPLACE FUNCTION public.sefta_exam_schedule_items_v1(p_document_id text, p_school_id text, p_items jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := coalesce(p_document_id, '');
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_stored jsonb;
  v_problem text;
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف الجدول غير صالح.';
  END IF;
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = 'exam_schedules/' || v_id FOR UPDATE;
  IF v_stored IS NULL OR jsonb_typeof(v_stored) <> 'object' OR v_stored -> '_deleted' = 'true'::jsonb
     OR sefta_private.trim_ws(coalesce(v_stored ->> 'schoolId', '')) <> sefta_private.trim_ws(coalesce(p_school_id, ''))
     OR NOT coalesce(sefta_private.caller_keeps_exam_schedules_of(coalesce(v_stored ->> 'schoolId', '')), false) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذا الجدول لا يتبع المدرسة الحالية';
  END IF;
  v_problem := sefta_private.exam_schedule_items_problem(p_items);
  IF v_problem IS NOT NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = v_problem;
  END IF;
  UPDATE public.sefta_documents
     SET data = data || jsonb_build_object('items', p_items, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE path = 'exam_schedules/' || v_id;
  RETURN jsonb_build_object('documentId', v_id, 'updatedAt', v_now);
END
$$;

-- The classes of a school for the keepers' choice lists: one entry {gradeName, sectionId, sectionName} per live
-- student of the school, in register order, as the students' records hold them (sectionName null when missing).
CREATE OR REPLACE FUNCTION public.sefta_exam_schedule_classes_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
BEGIN
  IF NOT coalesce(sefta_private.caller_keeps_exam_schedules_of(v_school), false) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة جداول الامتحانات من صلاحية مدير المدرسة ولجنتها الامتحانية فقط';
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object('gradeName', coalesce(s.data -> 'gradeName', 'null'::jsonb),
                                        'sectionId', coalesce(s.data -> 'sectionId', 'null'::jsonb),
                                        'sectionName', coalesce(s.data -> 'sectionName', 'null'::jsonb))
                     ORDER BY s.created_at, s.document_id)
      FROM public.sefta_documents s
     WHERE s.collection_path = 'students'
       AND s.school_id = v_school
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(s.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_keeps_exam_schedules_of(text), sefta_private.caller_exam_schedule_schools(),
  sefta_private.exam_schedule_of_class(jsonb, jsonb), sefta_private.exam_schedule_items_problem(jsonb),
  sefta_private.exam_schedule_recipients(text, text, text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.caller_keeps_exam_schedules_of(text), sefta_private.caller_exam_schedule_schools(),
  sefta_private.exam_schedule_of_class(jsonb, jsonb)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_exam_schedule_write_v1(text, jsonb),
  public.sefta_exam_schedule_items_v1(text, text, jsonb), public.sefta_exam_schedule_classes_v1(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_exam_schedule_write_v1(text, jsonb),
  public.sefta_exam_schedule_items_v1(text, text, jsonb), public.sefta_exam_schedule_classes_v1(text)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_exam_schedules_read_keepers ON public.sefta_documents;
CREATE POLICY sefta_exam_schedules_read_keepers ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_schedules'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_exam_schedule_schools())::text[]));

DROP POLICY IF EXISTS sefta_exam_schedules_read_student ON public.sefta_documents;
CREATE POLICY sefta_exam_schedules_read_student ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_schedules'
         AND sefta_private.exam_schedule_of_class(data, (SELECT sefta_private.caller_student_class())));

DROP POLICY IF EXISTS sefta_exam_schedules_delete_keepers ON public.sefta_documents;
CREATE POLICY sefta_exam_schedules_delete_keepers ON public.sefta_documents AS PERMISSIVE FOR DELETE TO authenticated
  USING (collection_path = 'exam_schedules'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_exam_schedule_schools())::text[]));
