-- Question delivery requests: an exam committee asks teachers of one of its schools for their exam questions of an
-- academic year and ticks off, subject by subject, what it received.
--
-- Collections (written only through the procedures below; no direct write rule exists):
--   exam_question_requests   one per request: the teachers, one question item per teacher, school and subject, and
--                            the delivery keys of the subjects received
--   exam_committee_messages  (the questionDeliveryRequest messages: one per addressed teacher)
--
-- Who may do what (checked here, never by the program alone):
--   committee (active, role examCommittee): sends requests for one of its schools (or all of them) to teachers of
--     those schools; the question items are made here from the teachers' stored assignments, never taken from the
--     program; marks and unmarks subjects of its own requests only; deletes its own requests with their messages
--     (sefta_exam_committee_delete_request, 94_plans); reads its own requests.
--   teacher: reads the messages addressed to it (94_plans' message rule) and, through
--     sefta_teacher_question_requests_v1, its own subjects of the requests addressed to it with their delivery; never
--     a request record, which names the other teachers and what they delivered.
-- Every other caller (managers, monitors, students, signed-out callers) gets nothing.

-- The subject name of an assignment: subject, else subjectName ('' when both are missing or blank).
CREATE OR REPLACE FUNCTION sefta_private.question_subject(p_item jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(nullif(sefta_private.plan_field(p_item, 'subject'), ''), sefta_private.plan_field(p_item, 'subjectName'))
$$;

-- The delivery key of a teacher's assignment: the teacher id, "|", the school id, "|", and the subject id, or the
-- subject name when there is no subject id.
CREATE OR REPLACE FUNCTION sefta_private.question_key(p_teacher_id text, p_item jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT p_teacher_id || '|' || sefta_private.plan_field(p_item, 'schoolId') || '|'
         || coalesce(nullif(sefta_private.plan_field(p_item, 'subjectId'), ''), sefta_private.question_subject(p_item))
$$;

-- The message a teacher gets: the request sentence, the school, the year, one line per school with the teacher's
-- subjects there (schools in order of first appearance, each subject once) and the note.
CREATE OR REPLACE FUNCTION sefta_private.question_message(p_items jsonb, p_school_name text, p_year text, p_note text)
RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_lines text[] := '{}';
  v_schools text[] := '{}';
  v_subjects jsonb := '{}'::jsonb;
  v_item jsonb;
  v_school text;
  v_subject text;
BEGIN
  FOR v_item IN SELECT e.value FROM jsonb_array_elements(coalesce(p_items, '[]'::jsonb)) AS e(value) LOOP
    v_school := coalesce(v_item ->> 'schoolName', '');
    v_subject := coalesce(v_item ->> 'subjectName', '');
    IF NOT (v_school = ANY (v_schools)) THEN
      v_schools := v_schools || v_school;
      v_subjects := v_subjects || jsonb_build_object(v_school, '[]'::jsonb);
    END IF;
    IF NOT ((v_subjects -> v_school) ? v_subject) THEN
      v_subjects := jsonb_set(v_subjects, ARRAY[v_school], (v_subjects -> v_school) || to_jsonb(v_subject));
    END IF;
  END LOOP;
  FOREACH v_school IN ARRAY v_schools LOOP
    v_lines := v_lines || (v_school || ': ' || (SELECT string_agg(s, '، ' ORDER BY n)
                                                   FROM jsonb_array_elements_text(v_subjects -> v_school) WITH ORDINALITY AS x(s, n)));
  END LOOP;
  RETURN 'يرجى تسليم الأسئلة إلى اللجنة الامتحانية.'
         || CASE WHEN sefta_private.trim_ws(coalesce(p_school_name, '')) <> ''
                 THEN E'\n' || 'المدرسة: ' || sefta_private.trim_ws(p_school_name) ELSE '' END
         || CASE WHEN sefta_private.trim_ws(coalesce(p_year, '')) <> ''
                 THEN E'\n' || 'السنة الدراسية: ' || sefta_private.trim_ws(p_year) ELSE '' END
         || E'\n' || array_to_string(v_lines, E'\n')
         || CASE WHEN sefta_private.trim_ws(coalesce(p_note, '')) <> '' THEN E'\n' || sefta_private.trim_ws(p_note) ELSE '' END;
END
$$;

-- Sends a question delivery request of the calling committee.
--   p_school_id, p_school_name: the school (blank: all the committee's schools, named as its record names them);
--   p_academic_year: the year the questions are for (required); p_note: an optional text for the teachers;
--   p_teachers: [{id, name}] in the committee's order (an entry without id is only named in teacherNames).
-- Every addressed teacher must teach in one of the request's schools. The items are the teachers' stored
-- assignments in those schools, one per teacher, school and subject, sorted by teacher, school and subject name.
-- Writes the request and one message per addressed teacher; answers {requestId, teacherIds}.
CREATE OR REPLACE FUNCTION public.sefta_question_request_send_v1(p_school_id text, p_school_name text, p_academic_year text,
  p_note text, p_teachers jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_school_name text := sefta_private.trim_ws(coalesce(p_school_name, ''));
  v_year text := sefta_private.trim_ws(coalesce(p_academic_year, ''));
  v_note text := sefta_private.trim_ws(coalesce(p_note, ''));
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_schools text[];
  v_school_names jsonb;
  v_ids text[] := '{}';
  v_names jsonb := '[]'::jsonb;
  v_entry jsonb;
  v_tid text;
  v_teacher jsonb;
  v_tname text;
  v_item jsonb;
  v_key text;
  v_keys text[] := '{}';
  v_items jsonb := '[]'::jsonb;
  v_mine jsonb;
  v_committee_name text;
  v_id text;
  v_common jsonb;
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  IF v_school <> '' THEN
    PERFORM sefta_private.plan_require_committee(v_school);
    v_schools := ARRAY[v_school];
    v_school_names := jsonb_build_array(coalesce(nullif(v_school_name, ''), v_school));
  ELSE
    v_schools := sefta_private.caller_school_ids();
    v_school_names := to_jsonb(sefta_private.json_text_list(sefta_private.caller_profile() -> 'schoolNames'));
  END IF;
  IF p_teachers IS NULL OR jsonb_typeof(p_teachers) <> 'array' OR jsonb_array_length(p_teachers) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر مدرساً واحداً على الأقل';
  END IF;
  IF jsonb_array_length(p_teachers) > 500 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'عدد المدرسين أكبر من المسموح';
  END IF;
  IF v_year = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب السنة الدراسية';
  END IF;
  IF length(v_year) > 40 OR length(v_note) > 4000 OR length(v_school_name) > 300 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نص الطلب أطول من المسموح';
  END IF;
  FOR v_entry IN SELECT e.value FROM jsonb_array_elements(p_teachers) AS e(value) LOOP
    IF jsonb_typeof(v_entry) <> 'object' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات المدرسين غير صالحة';
    END IF;
    v_tid := sefta_private.plan_field(v_entry, 'id');
    v_tname := coalesce(nullif(sefta_private.plan_field(v_entry, 'name'), ''), 'مدرس');
    v_names := v_names || to_jsonb(left(v_tname, 300));
    CONTINUE WHEN v_tid = '' OR v_tid = ANY (v_ids);
    v_teacher := NULL;
    SELECT d.data INTO v_teacher FROM public.sefta_documents d
     WHERE d.collection_path = 'users' AND d.data ->> 'role' = 'teacher'
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(nullif(sefta_private.plan_field(d.data, 'uid'), ''), d.document_id) = v_tid
       AND sefta_private.profile_school_ids(d.data) && v_schools
     LIMIT 1;
    IF v_teacher IS NULL THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن إرسال الطلب إلى مدرس خارج مدارس اللجنة';
    END IF;
    v_ids := v_ids || v_tid;
    v_tname := coalesce(nullif(sefta_private.plan_field(v_teacher, 'fullName'), ''),
                        nullif(sefta_private.plan_field(v_teacher, 'name'), ''), 'مدرس');
    IF jsonb_typeof(v_teacher -> 'assignments') = 'array' THEN
      FOR v_item IN SELECT e.value FROM jsonb_array_elements(v_teacher -> 'assignments') AS e(value) LOOP
        CONTINUE WHEN jsonb_typeof(v_item) <> 'object' OR NOT (sefta_private.plan_field(v_item, 'schoolId') = ANY (v_schools));
        v_key := sefta_private.question_key(v_tid, v_item);
        CONTINUE WHEN v_key = ANY (v_keys);
        v_keys := v_keys || v_key;
        v_items := v_items || jsonb_build_array(jsonb_build_object(
          'deliveryKey', v_key, 'teacherUid', v_tid, 'teacherName', left(v_tname, 300),
          'schoolId', sefta_private.plan_field(v_item, 'schoolId'),
          'schoolName', CASE WHEN jsonb_typeof(v_item -> 'schoolName') IN ('string', 'number') THEN v_item ->> 'schoolName' ELSE '' END,
          'subjectId', CASE WHEN jsonb_typeof(v_item -> 'subjectId') IN ('string', 'number') THEN v_item ->> 'subjectId' ELSE '' END,
          'subjectName', coalesce(nullif(sefta_private.question_subject(v_item), ''), 'مادة')));
      END LOOP;
    END IF;
  END LOOP;
  IF jsonb_array_length(v_items) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'المدرسون المحددون لا يملكون مواد ضمن نطاق اللجنة';
  END IF;
  SELECT jsonb_agg(x.value ORDER BY ((x.value ->> 'teacherName') || '|' || (x.value ->> 'schoolName') || '|'
                                     || (x.value ->> 'subjectName')) COLLATE "C", x.n)
    INTO v_items FROM jsonb_array_elements(v_items) WITH ORDINALITY AS x(value, n);
  v_committee_name := sefta_private.plan_caller_name('اللجنة الامتحانية');
  v_id := sefta_private.plan_new_id('question_request');
  v_common := jsonb_build_object('committeeUid', auth.uid()::text, 'committeeName', v_committee_name,
                                 'schoolIds', to_jsonb(v_schools), 'schoolNames', v_school_names, 'academicYear', v_year,
                                 'createdAt', v_now, 'updatedAt', v_now)
              || CASE WHEN v_school <> '' THEN jsonb_build_object('schoolId', v_school) ELSE '{}'::jsonb END
              || CASE WHEN v_school_name <> '' THEN jsonb_build_object('schoolName', v_school_name) ELSE '{}'::jsonb END;
  PERFORM sefta_private.plan_put('exam_question_requests', v_id, v_common || jsonb_build_object(
    'teacherIds', to_jsonb(v_ids), 'teacherNames', v_names, 'questionItems', v_items,
    'deliveredQuestionKeys', '[]'::jsonb, 'note', v_note, 'status', 'open'), false);
  FOREACH v_tid IN ARRAY v_ids LOOP
    SELECT coalesce(jsonb_agg(x.value ORDER BY x.n), '[]'::jsonb) INTO v_mine
      FROM jsonb_array_elements(v_items) WITH ORDINALITY AS x(value, n) WHERE x.value ->> 'teacherUid' = v_tid;
    SELECT coalesce(nullif(sefta_private.plan_field(d.data, 'fullName'), ''), nullif(sefta_private.plan_field(d.data, 'name'), ''), 'مدرس')
      INTO v_tname FROM public.sefta_documents d
     WHERE d.collection_path = 'users' AND coalesce(nullif(sefta_private.plan_field(d.data, 'uid'), ''), d.document_id) = v_tid
     LIMIT 1;
    PERFORM sefta_private.plan_put('exam_committee_messages', sefta_private.plan_new_id('committee_message') || '_' || md5(v_tid),
      v_common || jsonb_build_object(
        'recipientUid', v_tid, 'recipientName', left(coalesce(v_tname, 'مدرس'), 300), 'questionItems', v_mine,
        'type', 'questionDeliveryRequest', 'requestId', v_id, 'title', 'تسليم الأسئلة',
        'message', sefta_private.question_message(v_mine, v_school_name, v_year, v_note),
        'isRead', false, 'status', 'pending'), false);
  END LOOP;
  RETURN jsonb_build_object('requestId', v_id, 'teacherIds', to_jsonb(v_ids));
END
$$;

-- Marks one subject of one of the calling committee's own requests as received (p_delivered true) or not. Marking
-- keeps a key once, in its place; unmarking removes the key and, for a request of the earlier form that recorded
-- whole teachers, that key's teacher. The request is locked for the change, so two marks at once both count.
CREATE OR REPLACE FUNCTION public.sefta_question_request_mark_v1(p_request_id text, p_delivery_key text, p_delivered boolean)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(coalesce(p_request_id, ''));
  v_key text := coalesce(p_delivery_key, '');
  v_request jsonb;
  v_keys text[];
  v_teachers text[];
  v_teacher text := '';
  v_item jsonb;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  PERFORM sefta_private.plan_require_committee(NULL);
  IF sefta_private.trim_ws(v_key) = '' OR length(v_key) > 1000 OR p_delivered IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تعذر تحديد المادة';
  END IF;
  v_request := sefta_private.plan_locked('exam_question_requests', v_id);
  IF v_request IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'طلب تسليم الأسئلة غير موجود';
  END IF;
  IF sefta_private.plan_field(v_request, 'committeeUid') <> auth.uid()::text THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن تعديل طلب تابع للجنة أخرى';
  END IF;
  v_keys := sefta_private.json_text_list(v_request -> 'deliveredQuestionKeys');
  v_teachers := sefta_private.json_text_list(v_request -> 'deliveredTeacherIds');
  IF jsonb_typeof(v_request -> 'questionItems') = 'array' THEN
    FOR v_item IN SELECT e.value FROM jsonb_array_elements(v_request -> 'questionItems') AS e(value) LOOP
      IF jsonb_typeof(v_item) = 'object' AND sefta_private.plan_field(v_item, 'teacherUid') <> ''
         AND sefta_private.plan_field(v_item, 'deliveryKey') <> '' AND v_item ->> 'deliveryKey' = v_key THEN
        v_teacher := sefta_private.plan_field(v_item, 'teacherUid');
        EXIT;
      END IF;
    END LOOP;
  END IF;
  IF p_delivered THEN
    IF NOT (v_key = ANY (v_keys)) THEN
      v_keys := v_keys || v_key;
    END IF;
  ELSE
    v_keys := array_remove(v_keys, v_key);
    IF v_teacher <> '' THEN
      v_teachers := array_remove(v_teachers, v_teacher);
    END IF;
  END IF;
  PERFORM sefta_private.plan_put('exam_question_requests', v_id, jsonb_build_object(
    'deliveredQuestionKeys', to_jsonb(v_keys), 'deliveredTeacherIds', to_jsonb(v_teachers), 'updatedAt', v_now), true);
  RETURN jsonb_build_object('requestId', v_id, 'deliveredQuestionKeys', to_jsonb(v_keys));
END
$$;

-- The calling teacher's question delivery requests, newest first (at most 100): for each the school, the year, the
-- note, the committee's name and the teacher's own subjects with whether each was received (by its key, or for a
-- request of the earlier form that recorded whole teachers, by the teacher). Nothing of the other teachers is given.
CREATE OR REPLACE FUNCTION public.sefta_teacher_question_requests_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_me text;
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'طلبات تسليم الأسئلة تظهر للمدرسين فقط';
  END IF;
  v_me := auth.uid()::text;
  RETURN coalesce((
    SELECT jsonb_agg(r.entry ORDER BY r.created DESC, r.id)
      FROM (SELECT d.document_id AS id, coalesce(d.data ->> 'createdAt', '') AS created,
                   jsonb_build_object(
                     'requestId', d.document_id,
                     'schoolId', coalesce(d.data ->> 'schoolId', ''),
                     'schoolName', coalesce(d.data ->> 'schoolName', ''),
                     'academicYear', coalesce(d.data ->> 'academicYear', ''),
                     'note', coalesce(d.data ->> 'note', ''),
                     'committeeName', coalesce(d.data ->> 'committeeName', ''),
                     'createdAt', coalesce(d.data ->> 'createdAt', ''),
                     'items', (SELECT coalesce(jsonb_agg(jsonb_build_object(
                                        'subjectName', coalesce(nullif(i.value ->> 'subjectName', ''), 'مادة'),
                                        'schoolName', coalesce(i.value ->> 'schoolName', ''),
                                        'delivered', (i.value ->> 'deliveryKey') = ANY (k.keys)
                                                     OR (cardinality(k.keys) = 0 AND v_me = ANY (k.teachers)))
                                      ORDER BY i.n), '[]'::jsonb)
                                 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(d.data -> 'questionItems') = 'array'
                                                                THEN d.data -> 'questionItems' ELSE '[]'::jsonb END)
                                      WITH ORDINALITY AS i(value, n)
                                WHERE jsonb_typeof(i.value) = 'object' AND i.value ->> 'teacherUid' = v_me),
                     'deliveredWhole', cardinality(k.keys) = 0 AND v_me = ANY (k.teachers)) AS entry
              FROM public.sefta_documents d
              CROSS JOIN LATERAL (SELECT sefta_private.json_text_list(d.data -> 'deliveredQuestionKeys') AS keys,
                                         sefta_private.json_text_list(d.data -> 'deliveredTeacherIds') AS teachers) k
             WHERE d.collection_path = 'exam_question_requests'
               AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND jsonb_typeof(d.data -> 'teacherIds') = 'array'
               AND (d.data -> 'teacherIds') ? v_me
             ORDER BY coalesce(d.data ->> 'createdAt', '') DESC, d.document_id
             LIMIT 100) r), '[]'::jsonb);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Rights

REVOKE EXECUTE ON FUNCTION sefta_private.question_subject(jsonb), sefta_private.question_key(text, jsonb),
  sefta_private.question_message(jsonb, text, text, text)
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_question_request_send_v1(text, text, text, text, jsonb),
  public.sefta_question_request_mark_v1(text, text, boolean), public.sefta_teacher_question_requests_v1()
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_question_request_send_v1(text, text, text, text, jsonb),
  public.sefta_question_request_mark_v1(text, text, boolean), public.sefta_teacher_question_requests_v1()
  TO authenticated;

-- ---------------------------------------------------------------------------------------------
-- Reads

DROP POLICY IF EXISTS sefta_question_requests_read_committee ON public.sefta_documents;
CREATE POLICY sefta_question_requests_read_committee ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'exam_question_requests'
         AND data ->> 'committeeUid' = (SELECT sefta_private.caller_committee_uid()));
