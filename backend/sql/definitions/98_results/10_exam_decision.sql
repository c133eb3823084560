-- The students' year results and the exam committee's grace-point decision.
--
-- Readers of the results (the school's exam committees, managers, monitors, owners and founders) list a section's
-- students through sefta_exam_results_students_v1: the committee does not read student records, so the server hands
-- every reader only what a result card shows (id, name, grade, section, number), for schools of the caller's scope.
-- The marks themselves are read under the marks rules (82_marks).
--
-- The decision is written only by an active exam committee whose schools hold the school:
--   * sefta_exam_decision_write raises one failed subject of a live student of that school to 50 or takes the
--     decision off it again. The numbers come from the stored marks record, never from the caller: the final
--     average before the decision (decisionOriginalFinalAverage when already decided, else finalAverage) must be
--     below 50, the decided value is 50 and the points are 50 minus that average; a caller whose numbers differ from
--     the stored ones is refused (the record changed since it was read). finalAverage itself is never rewritten, so
--     taking the decision off leaves the stored final average as it was before.
--   * sefta_exam_decision_settings_write_v1 stores the decision settings of one school and academic year
--     (exam_committee_messages/decision_settings_<school>_<year>), allow-listed fields only, merged.
--   * sefta_exam_decision_notify_v1 writes the student's notification (the text made by the server from the
--     subject names) and pushes it to the student's app account read from the student record.
-- The decision settings documents are read by the school's committees and the result readers above; every other
-- client write to them is refused (the collection has no write policy for them).

-- The whole number of a stored value: a number rounded half away from zero; a text that reads as a decimal number
-- (blanks around it allowed) rounded the same way; anything else null.
CREATE OR REPLACE FUNCTION sefta_private.results_num(p_value jsonb) RETURNS integer
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_text text;
BEGIN
  IF p_value IS NULL OR jsonb_typeof(p_value) IN ('null', 'object', 'array', 'boolean') THEN
    RETURN NULL;
  END IF;
  v_text := btrim(p_value #>> '{}');
  IF v_text !~ '^[+-]?([0-9]{1,9}(\.[0-9]*)?|\.[0-9]+)$' THEN
    RETURN NULL;
  END IF;
  RETURN round(v_text::numeric)::integer;
END
$$;

-- The caller reads the results of the school: an active account of a role that reads the school's marks, with the
-- school in its scope.
CREATE OR REPLACE FUNCTION sefta_private.caller_reads_results_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN auth.uid() IS NOT NULL AND sefta_private.caller_is_active()
     AND sefta_private.caller_role() IN ('examCommittee', 'manager', 'monitor', 'investor', 'founder')
     AND coalesce(p_school_id, '') <> '' AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- The caller decides for the school: an active exam committee with the school in its scope.
CREATE OR REPLACE FUNCTION sefta_private.caller_decides_for(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN auth.uid() IS NOT NULL AND sefta_private.caller_is_active()
     AND sefta_private.caller_role() = 'examCommittee'
     AND coalesce(p_school_id, '') <> '' AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.require_decider(p_school_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT sefta_private.caller_decides_for(p_school_id) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'قرار اللجنة من صلاحية اللجنة الامتحانية لهذه المدرسة فقط';
  END IF;
END
$$;

-- The live student record of a school, or null.
CREATE OR REPLACE FUNCTION sefta_private.results_student(p_school_id text, p_student_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  SELECT st.data INTO v_data FROM public.sefta_documents st
   WHERE st.collection_path = 'students' AND st.document_id = p_student_id
     AND st.data ->> 'schoolId' = p_school_id
     AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(st.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_data;
END
$$;

-- The students of a school (p_grade_name empty), or of one section: by grade and section id, and when that finds
-- nobody and a section name is given, by grade and section name (students filed without a section id). Each as
-- {id, fullName, name, gradeName, sectionId, sectionName, studentNumber, schoolName}, by name.
CREATE OR REPLACE FUNCTION public.sefta_exam_results_students_v1(p_school_id text, p_grade_name text, p_section_id text,
                                                                 p_section_name text)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_grade text := sefta_private.trim_ws(coalesce(p_grade_name, ''));
  v_section_id text := coalesce(p_section_id, '');
  v_section_name text := sefta_private.trim_ws(coalesce(p_section_name, ''));
  v_rows jsonb;
BEGIN
  IF NOT sefta_private.caller_reads_results_of(p_school_id) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'نتائج الطلاب متاحة لإدارة المدرسة واللجنة الامتحانية فقط';
  END IF;
  WITH school AS (
    SELECT st.data, st.document_id AS id, st.created_at AS created FROM public.sefta_documents st
     WHERE st.collection_path = 'students' AND st.school_id = p_school_id
       AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(st.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb
  ), by_id AS (
    SELECT * FROM school s
     WHERE v_grade <> '' AND v_section_id <> '' AND s.data ->> 'gradeName' = v_grade AND s.data ->> 'sectionId' = v_section_id
  ), by_name AS (
    SELECT * FROM school s
     WHERE v_grade <> '' AND v_section_name <> '' AND NOT EXISTS (SELECT 1 FROM by_id)
       AND sefta_private.trim_ws(coalesce(s.data ->> 'gradeName', s.data ->> 'grade', '')) = v_grade
       AND sefta_private.trim_ws(coalesce(s.data ->> 'sectionName', '')) = v_section_name
  ), chosen AS (
    SELECT * FROM school WHERE v_grade = ''
    UNION ALL SELECT * FROM by_id
    UNION ALL SELECT * FROM by_name
  )
  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'id', s.id,
           'fullName', coalesce(s.data ->> 'fullName', ''),
           'name', coalesce(s.data ->> 'name', ''),
           'gradeName', coalesce(s.data ->> 'gradeName', s.data ->> 'grade', ''),
           'sectionId', coalesce(s.data ->> 'sectionId', ''),
           'sectionName', coalesce(s.data ->> 'sectionName', ''),
           'studentNumber', coalesce(s.data -> 'studentNumber', 'null'::jsonb),
           'schoolName', coalesce(s.data ->> 'schoolName', ''))
         ORDER BY coalesce(nullif(s.data ->> 'fullName', ''), s.data ->> 'name', '') COLLATE "C", s.created, s.id), '[]'::jsonb)
    INTO v_rows FROM chosen s;
  RETURN v_rows;
END
$$;

-- Raises one failed subject to 50 (p_enable true) or takes the decision off it (p_enable false). The record must be
-- the student's, of the school; the numbers are the stored ones (see the head of this file). Answers the record's
-- decision fields as stored, and whether this call changed it (changed false: the decision was already on, or
-- already off, so a run repeated or run twice at once can tell what it did itself).
CREATE OR REPLACE FUNCTION public.sefta_exam_decision_write(p_mark_document_id text, p_school_id text, p_student_id text,
                                                           p_enable boolean, p_original_final integer, p_decision_final integer,
                                                           p_points integer, p_academic_year text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_doc jsonb;
  v_nested boolean;
  v_marks jsonb;
  v_applied boolean;
  v_before integer;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_decision_keys text[] := ARRAY['decisionApplied', 'decisionOriginalFinalAverage', 'decisionFinalAverage',
                                  'decisionPointsApplied', 'decisionAcademicYear', 'decisionAppliedAt', 'decisionAppliedByRole',
                                  'decisionAppliedBy'];
BEGIN
  PERFORM sefta_private.require_decider(p_school_id);
  IF coalesce(p_mark_document_id, '') = '' OR coalesce(p_student_id, '') = '' OR p_enable IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات القرار ناقصة';
  END IF;
  IF length(coalesce(p_academic_year, '')) > 20 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'السنة الدراسية غير صالحة';
  END IF;
  IF sefta_private.results_student(p_school_id, p_student_id) IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'الطالب ليس من طلاب هذه المدرسة';
  END IF;
  SELECT d.data INTO v_doc FROM public.sefta_documents d
   WHERE d.collection_path = 'marks' AND d.document_id = p_mark_document_id
     AND jsonb_typeof(d.data) = 'object' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_doc IS NULL OR v_doc ->> 'studentId' IS DISTINCT FROM p_student_id
     OR v_doc ->> 'schoolId' IS DISTINCT FROM p_school_id THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'سجل الدرجات لا يطابق الطالب';
  END IF;
  v_nested := jsonb_typeof(v_doc -> 'marks') = 'object';
  v_marks := CASE WHEN v_nested THEN v_doc -> 'marks' ELSE v_doc END;
  v_applied := v_marks -> 'decisionApplied' = 'true'::jsonb OR v_doc -> 'decisionApplied' = 'true'::jsonb;

  IF p_enable THEN
    v_before := CASE WHEN v_applied THEN coalesce(sefta_private.results_num(v_marks -> 'decisionOriginalFinalAverage'),
                                                   sefta_private.results_num(v_doc -> 'decisionOriginalFinalAverage'),
                                                   sefta_private.results_num(v_marks -> 'finalAverage'))
                     ELSE sefta_private.results_num(v_marks -> 'finalAverage') END;
    IF v_before IS NULL OR v_before >= 50 OR v_before < 0 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المادة ليست راسبة فلا يطبق عليها القرار';
    END IF;
    IF (p_original_final IS NOT NULL AND p_original_final <> v_before)
       OR (p_decision_final IS NOT NULL AND p_decision_final <> 50)
       OR (p_points IS NOT NULL AND p_points <> 50 - v_before) THEN
      RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيرت درجة المادة بعد تحميلها، أعد تحميل الصفحة ثم حاول مجدداً';
    END IF;
    v_marks := v_marks || jsonb_build_object(
      'decisionApplied', true, 'decisionOriginalFinalAverage', v_before, 'decisionFinalAverage', 50,
      'decisionPointsApplied', 50 - v_before, 'decisionAcademicYear', coalesce(p_academic_year, ''),
      'decisionAppliedAt', v_now, 'decisionAppliedByRole', 'examCommittee', 'decisionAppliedBy', auth.uid()::text);
  ELSE
    v_marks := (v_marks - v_decision_keys) || jsonb_build_object('decisionApplied', false);
  END IF;

  IF v_nested THEN
    v_doc := (v_doc - v_decision_keys) || jsonb_build_object('marks', v_marks, 'updatedAt', v_now);
  ELSE
    v_doc := v_marks || jsonb_build_object('updatedAt', v_now);
  END IF;
  UPDATE public.sefta_documents d SET data = v_doc, updated_at = clock_timestamp()
   WHERE d.path = 'marks/' || p_mark_document_id;
  RETURN jsonb_build_object('documentId', p_mark_document_id,
                            'decisionApplied', p_enable,
                            'changed', p_enable IS DISTINCT FROM v_applied,
                            'decisionOriginalFinalAverage', v_marks -> 'decisionOriginalFinalAverage',
                            'decisionFinalAverage', v_marks -> 'decisionFinalAverage',
                            'decisionPointsApplied', v_marks -> 'decisionPointsApplied');
END
$$;

-- The id of the decision settings of one school and year: "decision_settings_", the school, "_", the year with every
-- character outside 0-9, A-Z, a-z, "_" and "-" replaced by "_".
CREATE OR REPLACE FUNCTION sefta_private.decision_settings_id(p_school_id text, p_academic_year text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT 'decision_settings_' || p_school_id || '_' || regexp_replace(coalesce(p_academic_year, ''), '[^0-9A-Za-z_-]', '_', 'g')
$$;

-- Merges the settings of one school and year: the allowed fields of p_settings (points 1..100, subjects 1..20,
-- switch, keep-manual flag, distribution mode, last-applied counts), with the school, the year and the sender set
-- by the server. Answers the document id.
CREATE OR REPLACE FUNCTION public.sefta_exam_decision_settings_write_v1(p_school_id text, p_academic_year text, p_settings jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text;
  v_in jsonb := coalesce(p_settings, '{}'::jsonb);
  v_data jsonb;
  v_school_name text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_key text;
  v_points integer;
  v_max integer;
BEGIN
  PERFORM sefta_private.require_decider(p_school_id);
  IF coalesce(p_academic_year, '') !~ '^[0-9]{4}-[0-9]{4}$' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'السنة الدراسية غير صالحة';
  END IF;
  IF strpos(p_school_id, '/') > 0 OR length(p_school_id) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'رقم المدرسة غير صالح';
  END IF;
  IF jsonb_typeof(v_in) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'إعدادات القرار غير صالحة';
  END IF;
  FOR v_key IN SELECT jsonb_object_keys(v_in) LOOP
    IF v_key NOT IN ('decisionPoints', 'decisionMaxSubjects', 'decisionEnabled', 'keepManualDistribution',
                     'distributionMode', 'lastAppliedStudents', 'lastAppliedSubjects', 'lastAppliedAt') THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حقل غير مسموح في إعدادات القرار: ' || v_key;
    END IF;
  END LOOP;
  v_points := sefta_private.results_num(v_in -> 'decisionPoints');
  v_max := sefta_private.results_num(v_in -> 'decisionMaxSubjects');
  IF (v_in ? 'decisionPoints' AND (jsonb_typeof(v_in -> 'decisionPoints') <> 'number' OR v_points NOT BETWEEN 1 AND 100))
     OR (v_in ? 'decisionMaxSubjects' AND (jsonb_typeof(v_in -> 'decisionMaxSubjects') <> 'number' OR v_max NOT BETWEEN 1 AND 20))
     OR (v_in ? 'decisionEnabled' AND jsonb_typeof(v_in -> 'decisionEnabled') <> 'boolean')
     OR (v_in ? 'keepManualDistribution' AND jsonb_typeof(v_in -> 'keepManualDistribution') <> 'boolean')
     OR (v_in ? 'distributionMode' AND coalesce(v_in ->> 'distributionMode', '') NOT IN ('full_subject_only', 'nearest_to_pass_first'))
     OR (v_in ? 'lastAppliedStudents' AND (jsonb_typeof(v_in -> 'lastAppliedStudents') <> 'number'
                                           OR sefta_private.results_num(v_in -> 'lastAppliedStudents') < 0))
     OR (v_in ? 'lastAppliedSubjects' AND (jsonb_typeof(v_in -> 'lastAppliedSubjects') <> 'number'
                                           OR sefta_private.results_num(v_in -> 'lastAppliedSubjects') < 0)) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'إعدادات القرار غير صالحة';
  END IF;
  SELECT coalesce(nullif(sefta_private.trim_ws(coalesce(s.data ->> 'name', '')), ''), s.data ->> 'schoolName', '')
    INTO v_school_name FROM public.sefta_documents s
   WHERE s.collection_path = 'schools' AND s.document_id = p_school_id;
  v_id := sefta_private.decision_settings_id(p_school_id, p_academic_year);
  v_data := (v_in - 'lastAppliedAt')
    || CASE WHEN v_in ? 'lastAppliedStudents' THEN jsonb_build_object('lastAppliedAt', v_now) ELSE '{}'::jsonb END
    || jsonb_build_object(
         'type', 'examDecisionSettings', 'schoolId', p_school_id, 'schoolIds', jsonb_build_array(p_school_id),
         'schoolName', coalesce(v_school_name, ''), 'schoolNames', jsonb_build_array(coalesce(v_school_name, '')),
         'academicYear', p_academic_year, 'passMark', 50, 'committeeUid', auth.uid()::text,
         'senderUid', auth.uid()::text, 'senderRole', 'examCommittee', 'recipientUid', auth.uid()::text,
         'isRead', true, 'updatedAt', v_now, 'createdAt', v_now);
  INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
  VALUES ('exam_committee_messages/' || v_id, 'exam_committee_messages', v_id, v_data, clock_timestamp())
  ON CONFLICT (path) DO UPDATE
    SET data = CASE WHEN jsonb_typeof(d.data) = 'object' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
                    THEN d.data || EXCLUDED.data ELSE EXCLUDED.data END,
        updated_at = EXCLUDED.updated_at;
  RETURN jsonb_build_object('documentId', v_id);
END
$$;

-- The student's notification of a decision and its push: the raised and the still failed subject names (text lists,
-- at most 40 of 200 characters each) make the title and the message; the recipient is the student record's app
-- account. Answers {eventId, pushed, repeated}.
CREATE OR REPLACE FUNCTION public.sefta_exam_decision_notify_v1(p_school_id text, p_student_id text, p_academic_year text,
                                                               p_raised jsonb, p_left jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_student jsonb;
  v_raised text[];
  v_left text[];
  v_title text;
  v_message text;
  v_event text;
  v_user text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_school_name text;
  v_stored jsonb;
BEGIN
  PERFORM sefta_private.require_decider(p_school_id);
  v_student := sefta_private.results_student(p_school_id, coalesce(p_student_id, ''));
  IF v_student IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'الطالب ليس من طلاب هذه المدرسة';
  END IF;
  IF jsonb_typeof(coalesce(p_raised, 'null'::jsonb)) <> 'array' OR jsonb_typeof(coalesce(p_left, '[]'::jsonb)) <> 'array'
     OR jsonb_array_length(p_raised) = 0 OR jsonb_array_length(p_raised) > 40
     OR jsonb_array_length(coalesce(p_left, '[]'::jsonb)) > 40
     OR length(coalesce(p_academic_year, '')) > 20 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات إشعار القرار غير صالحة';
  END IF;
  SELECT array_agg(sefta_private.trim_ws(e.v) ORDER BY e.o) INTO v_raised
    FROM jsonb_array_elements_text(p_raised) WITH ORDINALITY AS e(v, o);
  SELECT coalesce(array_agg(sefta_private.trim_ws(e.v) ORDER BY e.o), '{}') INTO v_left
    FROM jsonb_array_elements_text(coalesce(p_left, '[]'::jsonb)) WITH ORDINALITY AS e(v, o);
  IF EXISTS (SELECT 1 FROM unnest(v_raised || v_left) x WHERE x = '' OR length(x) > 200) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات إشعار القرار غير صالحة';
  END IF;
  IF cardinality(v_left) = 0 THEN
    v_title := 'ناجح بقرار';
    v_message := 'تم تطبيق درجات القرار على مواد: ' || array_to_string(v_raised, '، ') || ' وأصبحت النتيجة ناجح بقرار.';
  ELSE
    v_title := 'تحديث النتيجة بقرار اللجنة';
    v_message := 'تم رفع مواد: ' || array_to_string(v_raised, '، ') || ' بالقرار، وبقيت مكملاً في: '
                 || array_to_string(v_left, '، ') || ' بسبب عدم كفاية رصيد القرار.';
  END IF;
  -- One notice per school, year and student: its id is derived from them, and notices of one student run one after
  -- the other. The same notice again within ten minutes (two runs of the decision at once, a retry) is not written
  -- or pushed a second time; a different one, or the same one later, replaces it and is pushed.
  v_event := 'exam_decision_' || p_student_id || '_' || md5(p_school_id || '/' || coalesce(p_academic_year, ''));
  PERFORM pg_advisory_xact_lock(hashtextextended('notifications/' || v_event, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d
   WHERE d.path = 'notifications/' || v_event AND d.updated_at > clock_timestamp() - interval '10 minutes';
  IF v_stored IS NOT NULL AND v_stored ->> 'title' = v_title AND v_stored ->> 'message' = v_message THEN
    RETURN jsonb_build_object('eventId', v_event, 'pushed', false, 'repeated', true, 'title', v_title, 'message', v_message);
  END IF;
  v_user := sefta_private.trim_ws(coalesce(v_student ->> 'userUid', ''));
  SELECT coalesce(nullif(sefta_private.trim_ws(coalesce(s.data ->> 'name', '')), ''), s.data ->> 'schoolName', '')
    INTO v_school_name FROM public.sefta_documents s
   WHERE s.collection_path = 'schools' AND s.document_id = p_school_id;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES ('notifications/' || v_event, 'notifications', v_event, jsonb_build_object(
    'studentId', p_student_id, 'userUid', v_user,
    'studentName', coalesce(nullif(v_student ->> 'fullName', ''), nullif(v_student ->> 'name', ''), 'الطالب'),
    'schoolId', p_school_id,
    'schoolName', coalesce(nullif(v_student ->> 'schoolName', ''), v_school_name, ''),
    'gradeName', coalesce(v_student ->> 'gradeName', ''), 'sectionId', coalesce(v_student ->> 'sectionId', ''),
    'sectionName', coalesce(v_student ->> 'sectionName', ''), 'academicYear', coalesce(p_academic_year, ''),
    'title', v_title, 'message', v_message, 'type', 'examDecision', 'eventId', v_event, 'targetType', 'oneStudent',
    'committeeUid', auth.uid()::text, 'senderUid', auth.uid()::text, 'senderRole', 'examCommittee', 'isRead', false,
    'createdAt', v_now, 'updatedAt', v_now), clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  IF v_user <> '' THEN
    PERFORM sefta_private.mark_push(ARRAY[v_user], v_title, v_message, jsonb_build_object(
      'type', 'examDecision', 'eventId', v_event, 'studentId', p_student_id,
      'academicYear', coalesce(p_academic_year, ''), 'senderRole', 'examCommittee'));
  END IF;
  RETURN jsonb_build_object('eventId', v_event, 'pushed', v_user <> '', 'title', v_title, 'message', v_message);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.results_num(jsonb), sefta_private.caller_reads_results_of(text),
  sefta_private.caller_decides_for(text), sefta_private.require_decider(text), sefta_private.results_student(text, text),
  sefta_private.decision_settings_id(text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.results_num(jsonb), sefta_private.caller_reads_results_of(text),
  sefta_private.caller_decides_for(text), sefta_private.decision_settings_id(text, text)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION sefta_private.require_decider(text), sefta_private.results_student(text, text)
  FROM authenticated;

REVOKE EXECUTE ON FUNCTION public.sefta_exam_results_students_v1(text, text, text, text),
  public.sefta_exam_decision_write(text, text, text, boolean, integer, integer, integer, text),
  public.sefta_exam_decision_settings_write_v1(text, text, jsonb),
  public.sefta_exam_decision_notify_v1(text, text, text, jsonb, jsonb)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_exam_results_students_v1(text, text, text, text),
  public.sefta_exam_decision_write(text, text, text, boolean, integer, integer, integer, text),
  public.sefta_exam_decision_settings_write_v1(text, text, jsonb),
  public.sefta_exam_decision_notify_v1(text, text, text, jsonb, jsonb)
  TO authenticated;

-- The decision settings: read by the school's committees and the readers of its results.
DROP POLICY IF EXISTS sefta_exam_decision_settings_read ON public.sefta_documents;
CREATE POLICY sefta_exam_decision_settings_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_committee_messages'
         AND data ->> 'type' = 'examDecisionSettings'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_exam_staff_school_ids())::text[]));
