-- Access rules and procedures of the weekly timetables: collections student_schedules (one timetable per
-- section: days, lesson assignments, lesson times, rest days), student_schedule_settings (one per school, id =
-- the school's id: the lesson times) and schedules (the teachers' own rows, one per lesson a teacher gives,
-- derived from the section timetables).
--
-- Reading:  the school's managers read all three of their schools. A student reads the timetables of their
--           own class only (school, grade and section of their students record). A teacher reads their own
--           schedules rows (ownerId, else teacherId, is the caller). The system administrator reads all
--           (10_documents).
-- Writing:  the school's managers (and the system administrator), for their own schools only: both the row as
--           stored and the row as written must lie in one of the caller's schools. A settings document lives
--           under its school's id. A section's save goes through sefta_save_student_schedule_v2, which writes
--           the timetable and brings its teachers' rows in line in one transaction: a failure leaves everything
--           as it was. Soft-delete marks are refused in a manager's write.
-- Deleting: a manager deletes the schedules rows of their schools (the sync does); timetables and settings are
--           deleted by the administrator only.
-- Teachers of a school: sefta_school_teachers_v1 answers the school's teachers with their assignments of that
--           school only, for the school's managers: nobody reads every account to fill a choice list.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The class of a signed-in student, from their students record: {schoolId, gradeName, sectionId, sectionName},
-- trimmed; null for every other caller and for a student without a record.
CREATE OR REPLACE FUNCTION sefta_private.caller_student_class_of(p_caller sefta_private.caller) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
-- caller facts: students read by the caller's own studentId only
DECLARE
  v_student_id text;
  v_record jsonb;
BEGIN
  IF (p_caller).uid IS NULL OR sefta_private.caller_role_of(p_caller) <> 'student' THEN
    RETURN NULL;
  END IF;
  v_student_id := sefta_private.caller_student_id_of(p_caller);
  IF v_student_id IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT d.data INTO v_record FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = v_student_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_record IS NULL OR v_record -> 'isDeleted' = 'true'::jsonb THEN
    RETURN NULL;
  END IF;
  RETURN jsonb_build_object('schoolId', sefta_private.trim_ws(coalesce(v_record ->> 'schoolId', '')),
                            'gradeName', sefta_private.trim_ws(coalesce(v_record ->> 'gradeName', '')),
                            'sectionId', sefta_private.trim_ws(coalesce(v_record ->> 'sectionId', '')),
                            'sectionName', sefta_private.trim_ws(coalesce(v_record ->> 'sectionName', '')));
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_student_class() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_student_class_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_student_class_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- True when a timetable document belongs to a class: same school (never empty) and grade; then the same section
-- id; for a class without an id, the same section name; for a student of no section, a timetable of no section.
-- STRICT: for a caller who is no student the class is null, and the rule then skips the call for every row (a
-- call of this function costs far more than the rest of the row's test); null is no more true than false.
CREATE OR REPLACE FUNCTION sefta_private.timetable_of_class(p_data jsonb, p_class jsonb) RETURNS boolean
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
           ELSE sefta_private.trim_ws(coalesce(p_data ->> 'sectionId', '')) = ''
            AND sefta_private.trim_ws(coalesce(p_data ->> 'sectionName', '')) IN ('', 'بدون شعبة')
         END
$$;

-- The schoolId of the live timetable-area row at a path, or null.
CREATE OR REPLACE FUNCTION sefta_private.timetable_stored_school(p_path text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text;
BEGIN
  SELECT d.data ->> 'schoolId' INTO v_school
    FROM public.sefta_documents d
   WHERE d.path = p_path AND d.collection_path IN ('student_schedules', 'student_schedule_settings', 'schedules')
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_school;
END
$$;

-- The caller keeps the timetables of this school: its manager, or the system administrator.
CREATE OR REPLACE FUNCTION sefta_private.require_timetable_writer(p_school_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT (sefta_private.is_super_admin() OR sefta_private.caller_writes_structure_of(p_school_id)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة جداول الشعب من صلاحية مدير المدرسة فقط';
  END IF;
END
$$;

-- True when a users record is a teacher of the school: role teacher, and the school among the record's schools
-- (schoolId, schoolIds or the schools its assignments name).
CREATE OR REPLACE FUNCTION sefta_private.is_teacher_of_school(p_profile jsonb, p_school_id text) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT p_profile IS NOT NULL
     AND sefta_private.trim_ws(coalesce(p_profile ->> 'role', '')) = 'teacher'
     AND EXISTS (SELECT 1 FROM unnest(sefta_private.profile_school_ids(p_profile)) AS s(id)
                  WHERE sefta_private.trim_ws(s.id) = p_school_id)
$$;

-- The assignment entries (maps) of a users record that name the school, in their order; [] when none.
CREATE OR REPLACE FUNCTION sefta_private.assignments_of_school(p_profile jsonb, p_school_id text) RETURNS jsonb
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(jsonb_agg(a.value ORDER BY a.ord), '[]'::jsonb)
    FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_profile -> 'assignments') = 'array'
                                   THEN p_profile -> 'assignments' ELSE '[]'::jsonb END)
         WITH ORDINALITY AS a(value, ord)
   WHERE jsonb_typeof(a.value) = 'object'
     AND sefta_private.trim_ws(coalesce(a.value ->> 'schoolId', '')) = p_school_id
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- Saves one section's weekly timetable and brings its teachers' rows in line, in one transaction.
--   p_schedule_id: the timetable's document id (kept at every save of the section; when it holds no timetable and
--                  the section has one, the section's is saved instead and its id answered);
--   p_data:        the timetable's fields (schoolId, schoolName, gradeName, sectionId, sectionName, days,
--                  lessonAssignments, lessonTimes, activeLessonIndexes, restDays), merged over the stored ones;
--   p_rows:        the wanted teacher rows, one per assigned slot of an active lesson on a school day;
--   p_read:        the week as the editor read it when it opened the section (the stored values of days,
--                  lessonAssignments, lessonTimes, activeLessonIndexes and restDays), or null when it found no
--                  timetable of the section. Under the section's lock, a stored week that is no longer the one read
--                  (another editor saved the section meanwhile, or made its first timetable) refuses the save with
--                  40001 "تغيّر جدول الشعبة منذ فتحه، أعد التحميل", and a timetable read but deleted since with 40001
--                  "حُذف جدول الشعبة منذ فتحه، أعد التحميل": a save made on an old copy never undoes another
--                  person's week.
-- Every row is checked against the timetable (its slot's assignment names its teacher and subject, the day is no
-- rest day, the lesson is active) and its teacher must be a teacher of the school. A row is written only when it
-- differs from the stored one (keys the stored row alone has stay; createdAt is kept); the stored rows of this
-- timetable that are no longer wanted are deleted. Answers {scheduleId, written, deleted}.
CREATE OR REPLACE FUNCTION public.sefta_save_student_schedule_v2(p_schedule_id text, p_data jsonb, p_rows jsonb, p_read jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_schedule_id, ''));
  v_school text;
  v_stored jsonb;
  v_now text := to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
  v_meta text[] := ARRAY['_documentId', '_collectionPath', '_path', '_createdAt', '_updatedAt'];
  v_days text[] := ARRAY['السبت', 'الأحد', 'الاثنين', 'الثلاثاء', 'الأربعاء', 'الخميس'];
  v_doc jsonb;
  v_row jsonb;
  v_wanted jsonb;
  v_row_id text;
  v_owner text;
  v_day_order int;
  v_lesson int;
  v_day text;
  v_slot jsonb;
  v_teacher jsonb;
  v_existing jsonb;
  v_kept text[] := '{}';
  v_written int := 0;
  v_deleted int := 0;
  v_section_key text;
  v_section_timetable text;
  v_week_keys text[] := ARRAY['days', 'lessonAssignments', 'lessonTimes', 'activeLessonIndexes', 'restDays'];
  v_key text;
  v_live boolean;
BEGIN
  IF v_id = '' OR strpos(v_id, '/') > 0 OR length(v_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف الجدول غير صالح.';
  END IF;
  IF p_data IS NULL OR jsonb_typeof(p_data) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الجدول غير صالحة.';
  END IF;
  v_school := sefta_private.trim_ws(coalesce(p_data ->> 'schoolId', ''));
  PERFORM sefta_private.require_timetable_writer(v_school);
  IF jsonb_typeof(p_data -> 'days') IS DISTINCT FROM 'object'
     OR jsonb_typeof(p_data -> 'lessonAssignments') IS DISTINCT FROM 'object'
     OR jsonb_typeof(p_data -> 'lessonTimes') IS DISTINCT FROM 'array'
     OR jsonb_typeof(p_data -> 'activeLessonIndexes') IS DISTINCT FROM 'array'
     OR jsonb_typeof(p_data -> 'restDays') IS DISTINCT FROM 'array'
     OR p_data ? '_deleted' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الجدول غير صالحة.';
  END IF;
  IF p_rows IS NULL OR jsonb_typeof(p_rows) <> 'array' OR jsonb_array_length(p_rows) > 36 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'دروس المدرسين غير صالحة.';
  END IF;
  IF p_read IS NOT NULL AND jsonb_typeof(p_read) NOT IN ('object', 'null') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الجدول غير صالحة.';
  END IF;

  -- One timetable per section, decided here: saves of one section (school, grade, section id, else section name) run
  -- one after the other under a lock of the section, and a save under an id that holds no timetable yet (an editor
  -- that opened the section before anyone had saved it draws a new id) goes to the section's timetable when another
  -- save has made one meanwhile, so two editors never make two timetables of one section.
  v_section_key := sefta_private.trim_ws(coalesce(p_data ->> 'sectionId', ''));
  IF v_section_key = '' THEN
    v_section_key := 'name:' || sefta_private.trim_ws(coalesce(p_data ->> 'sectionName', ''));
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('student_schedules/' || v_school || '/'
                                                 || sefta_private.trim_ws(coalesce(p_data ->> 'gradeName', '')) || '/'
                                                 || v_section_key, 0));
  IF NOT EXISTS (SELECT 1 FROM public.sefta_documents d
                  WHERE d.path = 'student_schedules/' || v_id
                    AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    SELECT d.document_id INTO v_section_timetable FROM public.sefta_documents d
     WHERE d.collection_path = 'student_schedules'
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND sefta_private.trim_ws(coalesce(d.data ->> 'schoolId', '')) = v_school
       AND sefta_private.trim_ws(coalesce(d.data ->> 'gradeName', '')) = sefta_private.trim_ws(coalesce(p_data ->> 'gradeName', ''))
       AND CASE WHEN sefta_private.trim_ws(coalesce(p_data ->> 'sectionId', '')) <> ''
                  THEN sefta_private.trim_ws(coalesce(d.data ->> 'sectionId', '')) = sefta_private.trim_ws(p_data ->> 'sectionId')
                ELSE sefta_private.trim_ws(coalesce(d.data ->> 'sectionId', '')) = ''
                 AND sefta_private.trim_ws(coalesce(d.data ->> 'sectionName', '')) = sefta_private.trim_ws(coalesce(p_data ->> 'sectionName', ''))
           END
     ORDER BY d.created_at, d.document_id
     LIMIT 1;
    IF v_section_timetable IS NOT NULL THEN
      v_id := v_section_timetable;
    END IF;
  END IF;

  -- The stored timetable, locked, and the week the editor read.
  SELECT d.data INTO v_stored FROM public.sefta_documents d
   WHERE d.path = 'student_schedules/' || v_id FOR UPDATE;
  v_live := v_stored IS NOT NULL AND jsonb_typeof(v_stored) = 'object'
            AND coalesce(v_stored -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  -- A stored timetable of another school is refused before anything is said about its week.
  IF v_live THEN
    PERFORM sefta_private.require_timetable_writer(sefta_private.trim_ws(coalesce(v_stored ->> 'schoolId', '')));
  END IF;
  IF p_read IS NULL OR jsonb_typeof(p_read) = 'null' THEN
    IF v_live THEN
      RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّر جدول الشعبة منذ فتحه، أعد التحميل', DETAIL = v_id;
    END IF;
  ELSIF NOT v_live THEN
    RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'حُذف جدول الشعبة منذ فتحه، أعد التحميل', DETAIL = v_id;
  ELSE
    FOREACH v_key IN ARRAY v_week_keys LOOP
      IF coalesce(v_stored -> v_key, 'null'::jsonb) IS DISTINCT FROM coalesce(p_read -> v_key, 'null'::jsonb) THEN
        RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّر جدول الشعبة منذ فتحه، أعد التحميل', DETAIL = v_key;
      END IF;
    END LOOP;
  END IF;
  IF v_live THEN
    v_doc := (v_stored - v_meta) || (p_data - v_meta) || jsonb_build_object('updatedAt', v_now);
  ELSE
    v_doc := (p_data - v_meta) || jsonb_build_object('updatedAt', v_now);
  END IF;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('student_schedules/' || v_id, 'student_schedules', v_id, v_doc, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;

  -- The wanted rows.
  FOR v_row IN SELECT r.value FROM jsonb_array_elements(p_rows) AS r(value) LOOP
    IF jsonb_typeof(v_row) <> 'object' OR jsonb_typeof(v_row -> 'dayOrder') <> 'number'
       OR jsonb_typeof(v_row -> 'lessonIndex') <> 'number' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'دروس المدرسين غير صالحة.';
    END IF;
    v_owner := sefta_private.trim_ws(coalesce(v_row ->> 'ownerId', ''));
    v_day_order := (v_row ->> 'dayOrder')::numeric::int;
    v_lesson := (v_row ->> 'lessonIndex')::numeric::int;
    IF v_owner = '' OR strpos(v_owner, '/') > 0 OR v_day_order NOT BETWEEN 0 AND 5 OR v_lesson NOT BETWEEN 0 AND 5 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'دروس المدرسين غير صالحة.';
    END IF;
    v_day := v_days[v_day_order + 1];
    -- The row must stand for an assigned slot of the timetable being saved.
    v_slot := v_doc -> 'lessonAssignments' -> v_day -> v_lesson;
    IF coalesce(v_row ->> 'dayName', '') <> v_day
       OR v_slot IS NULL OR jsonb_typeof(v_slot) <> 'object'
       OR coalesce(v_slot ->> 'teacherId', '') <> v_owner
       OR coalesce(v_slot ->> 'subject', '') <> coalesce(v_row ->> 'subject', '')
       OR (v_doc -> 'restDays') ? v_day
       OR NOT (v_doc -> 'activeLessonIndexes') @> to_jsonb(v_lesson) THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'دروس المدرسين لا توافق الجدول المحفوظ.';
    END IF;
    SELECT d.data INTO v_teacher FROM public.sefta_documents d
     WHERE d.collection_path = 'users' AND d.document_id = v_owner
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    IF NOT coalesce(sefta_private.is_teacher_of_school(v_teacher, v_school), false) THEN
      RAISE EXCEPTION USING ERRCODE = '22023',
        MESSAGE = format('المدرس "%s" ليس من مدرسي هذه المدرسة. اختر مدرساً آخر للحصة أو أفرغها ثم احفظ.',
                         coalesce(nullif(v_slot ->> 'teacherName', ''), v_owner));
    END IF;
    v_row_id := 'managed_' || v_id || '_' || v_day_order || '_' || v_lesson || '_' || v_owner;
    v_wanted := (v_row - v_meta - 'createdAt' - 'updatedAt') || jsonb_build_object(
      'ownerId', v_owner, 'teacherId', v_owner, 'managerScheduleId', v_id, 'source', 'manager',
      'schoolId', v_school, 'dayName', v_day, 'dayOrder', v_day_order, 'lessonIndex', v_lesson);
    v_kept := v_kept || v_row_id;
    SELECT d.data INTO v_existing FROM public.sefta_documents d WHERE d.path = 'schedules/' || v_row_id FOR UPDATE;
    IF v_existing IS NOT NULL AND (jsonb_typeof(v_existing) <> 'object' OR v_existing -> '_deleted' = 'true'::jsonb) THEN
      v_existing := NULL;
    END IF;
    IF v_existing IS NOT NULL AND sefta_private.trim_ws(coalesce(v_existing ->> 'schoolId', '')) <> v_school THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة جداول الشعب من صلاحية مدير المدرسة فقط';
    END IF;
    IF v_existing IS NOT NULL AND v_existing @> v_wanted THEN
      CONTINUE;
    END IF;
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
    VALUES ('schedules/' || v_row_id, 'schedules', v_row_id,
            (coalesce(v_existing, '{}'::jsonb) - v_meta) || v_wanted
              || jsonb_build_object('createdAt', coalesce(v_existing -> 'createdAt', to_jsonb(v_now)), 'updatedAt', v_now),
            clock_timestamp())
    ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
    v_written := v_written + 1;
  END LOOP;

  -- The stored rows of this timetable that it no longer makes (emptied slots, rest days, lessons no longer
  -- active, a changed teacher, rows other flows wrote under another id form).
  DELETE FROM public.sefta_documents d
   WHERE d.collection_path = 'schedules'
     AND d.data ->> 'managerScheduleId' = v_id
     AND sefta_private.trim_ws(coalesce(d.data ->> 'schoolId', '')) = v_school
     AND NOT d.document_id = ANY (v_kept);
  GET DIAGNOSTICS v_deleted = ROW_COUNT;

  RETURN jsonb_build_object('scheduleId', v_id, 'written', v_written, 'deleted', v_deleted);
END
$$;

-- The teachers of one school for its managers' choice lists: every users record with role teacher whose schools
-- include the school, with its names and only those assignments (map entries) that name the school.
CREATE OR REPLACE FUNCTION public.sefta_school_teachers_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
BEGIN
  PERFORM sefta_private.require_timetable_writer(v_school);
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'id', u.document_id,
             'fullName', coalesce(u.data -> 'fullName', 'null'::jsonb),
             'name', coalesce(u.data -> 'name', 'null'::jsonb),
             'displayName', coalesce(u.data -> 'displayName', 'null'::jsonb),
             'schoolId', coalesce(u.data -> 'schoolId', 'null'::jsonb),
             'schoolIds', coalesce(u.data -> 'schoolIds', 'null'::jsonb),
             'assignments', sefta_private.assignments_of_school(u.data, v_school))
           ORDER BY u.created_at, u.document_id)
      FROM public.sefta_documents u
     WHERE u.collection_path = 'users'
       AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND sefta_private.is_teacher_of_school(u.data, v_school)), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_student_class(), sefta_private.timetable_of_class(jsonb, jsonb),
  sefta_private.timetable_stored_school(text), sefta_private.require_timetable_writer(text),
  sefta_private.is_teacher_of_school(jsonb, text), sefta_private.assignments_of_school(jsonb, text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.caller_student_class(), sefta_private.timetable_of_class(jsonb, jsonb),
  sefta_private.timetable_stored_school(text)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_save_student_schedule_v2(text, jsonb, jsonb, jsonb),
  public.sefta_school_teachers_v1(text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_save_student_schedule_v2(text, jsonb, jsonb, jsonb),
  public.sefta_school_teachers_v1(text)
  TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Policies

-- The school is read from the table's school_id column (the same value as data ->> 'schoolId', computed by the
-- database), which costs each row a column comparison instead of a look-up in its JSON.
DROP POLICY IF EXISTS sefta_timetables_read_managers ON public.sefta_documents;
CREATE POLICY sefta_timetables_read_managers ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('student_schedules', 'student_schedule_settings', 'schedules')
         AND school_id = ANY ((SELECT sefta_private.caller_structure_schools())::text[]));

DROP POLICY IF EXISTS sefta_timetables_read_student ON public.sefta_documents;
CREATE POLICY sefta_timetables_read_student ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'student_schedules'
         AND sefta_private.timetable_of_class(data, (SELECT sefta_private.caller_student_class())));

DROP POLICY IF EXISTS sefta_schedules_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_schedules_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'schedules'
         AND coalesce(nullif(data ->> 'ownerId', ''), data ->> 'teacherId') = (SELECT sefta_private.caller_teacher_uid()));

-- The school's monitors, exam committees and reception read the teachers' timetable rows of their schools (the
-- committee counts a teacher's scheduled lessons, the reception follows a teacher's day); they write none.
DROP POLICY IF EXISTS sefta_schedules_read_school_staff ON public.sefta_documents;
CREATE POLICY sefta_schedules_read_school_staff ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'schedules'
         AND (SELECT sefta_private.caller_role()) IN ('monitor', 'examCommittee', 'inquiry')
         AND school_id = ANY ((SELECT sefta_private.caller_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_timetables_insert_managers ON public.sefta_documents;
CREATE POLICY sefta_timetables_insert_managers ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path IN ('student_schedules', 'student_schedule_settings', 'schedules')
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_structure_schools())::text[])
              AND (collection_path <> 'student_schedule_settings' OR document_id = data ->> 'schoolId')
              AND (sefta_private.timetable_stored_school(path) IS NULL
                   OR sefta_private.timetable_stored_school(path) = ANY ((SELECT sefta_private.caller_structure_schools())::text[])));

DROP POLICY IF EXISTS sefta_timetables_update_managers ON public.sefta_documents;
CREATE POLICY sefta_timetables_update_managers ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path IN ('student_schedules', 'student_schedule_settings', 'schedules')
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_structure_schools())::text[]))
  WITH CHECK (collection_path IN ('student_schedules', 'student_schedule_settings', 'schedules')
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_structure_schools())::text[])
              AND (collection_path <> 'student_schedule_settings' OR document_id = data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_schedules_delete_managers ON public.sefta_documents;
CREATE POLICY sefta_schedules_delete_managers ON public.sefta_documents AS PERMISSIVE FOR DELETE TO authenticated
  USING (collection_path = 'schedules' AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_structure_schools())::text[]));
