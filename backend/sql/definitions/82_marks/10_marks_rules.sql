-- Access rules of the marks: collection marks (marks/<subject section>_<subject>_<student>: all marks of one
-- student in one subject taught to one section), collection grade_change_logs (one record per changed mark),
-- the notices this area writes into notifications, and the exam committee's procedure
-- sefta_privileged_mark_write.
--
-- marks
--   Reading:  a student reads their own documents, and none while their marks are locked (gradesLocked on
--             their students record or their profile); a teacher reads the documents of their subject
--             sections; the school's managers, accounts department, monitors, founders and exam committees
--             read their schools' documents (schoolId, set by the server from the student's record).
--   Writing:  a teacher writes only documents of a subject section assigned to them, of that assignment's
--             subject, about a live student of that section's class, under the id the three make. The server
--             then judges the write against the stored document (the row is locked by the write):
--               * exam marks are whole numbers 0..100 or absent; the derived fields are recomputed;
--               * teacherEditCounts is the server's: each change or clearing of a field that held a value adds
--                 one; a change of a field whose count is already 2 is refused; a client's counts are ignored;
--               * the committee's decision keys and the school stay as stored;
--               * a write without the marks map or a paper or quiz list keeps the stored one (and its counts);
--               * the second change of an exam field, and every correction of a stored paper or quiz entry,
--                 and every removal of a stored paper or quiz entry, writes its grade_change_logs record and the
--                 notices of the school's monitors (and, for exam marks, its exam committees and founders); new
--                 and changed paper and quiz entries, and
--                 every exam change, notify the student.
--             A manager of the school moves a document with its student (sectionId, sectionName, updatedAt)
--             and changes nothing else. The exam committee writes through sefta_privileged_mark_write.
--   Deleting: nobody directly but the system administrator (the cascades run as procedures).
--
-- grade_change_logs
--   Written by the server only (above); nobody inserts, updates or deletes them through the API but the
--   system administrator. Read by the school's managers, monitors, founders, accounts department and exam
--   committees, and by the teacher who made the change.
--
-- notifications written here (types marks, paperMark, quizMark, gradeChange): read by their recipient.

-- ---------------------------------------------------------------------------------------------
-- Arithmetic of the marks document

CREATE OR REPLACE FUNCTION sefta_private.mark_exam_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT ARRAY['f1Month1', 'f1Month2', 'midYear', 'f2Month1', 'f2Month2', 'finalExam']
$$;

CREATE OR REPLACE FUNCTION sefta_private.mark_exam_label(p_key text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE p_key
           WHEN 'f1Month1' THEN 'الفصل الأول - الشهر الأول'
           WHEN 'f1Month2' THEN 'الفصل الأول - الشهر الثاني'
           WHEN 'midYear' THEN 'نصف السنة'
           WHEN 'f2Month1' THEN 'الفصل الثاني - الشهر الأول'
           WHEN 'f2Month2' THEN 'الفصل الثاني - الشهر الثاني'
           WHEN 'finalExam' THEN 'الامتحان النهائي'
           ELSE p_key END
$$;

-- A stored mark as a whole number: a number rounded half away from zero, a text of decimal digits with an
-- optional sign; anything else is missing (null).
CREATE OR REPLACE FUNCTION sefta_private.mark_whole(p_value jsonb) RETURNS integer
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
BEGIN
  IF p_value IS NULL THEN
    RETURN NULL;
  ELSIF jsonb_typeof(p_value) = 'number' THEN
    IF abs((p_value #>> '{}')::numeric) > 1000000000 THEN
      RETURN NULL;
    END IF;
    RETURN round((p_value #>> '{}')::numeric)::integer;
  ELSIF jsonb_typeof(p_value) = 'string' AND (p_value #>> '{}') ~ '^[+-]?[0-9]{1,9}$' THEN
    RETURN (p_value #>> '{}')::integer;
  END IF;
  RETURN NULL;
END
$$;

-- The mean of whole numbers, rounded half up; null when any is null.
CREATE OR REPLACE FUNCTION sefta_private.mark_mean(VARIADIC p_values integer[]) RETURNS integer
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v numeric;
BEGIN
  IF array_position(p_values, NULL) IS NOT NULL THEN
    RETURN NULL;
  END IF;
  v := (SELECT sum(x) FROM unnest(p_values) x)::numeric / cardinality(p_values);
  RETURN (floor(v) + CASE WHEN v - floor(v) >= 0.5 THEN 1 ELSE 0 END)::integer;
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.mark_level(p_average integer) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN p_average >= 90 THEN 'ممتاز' WHEN p_average >= 80 THEN 'جيد جداً' WHEN p_average >= 70 THEN 'جيد'
              WHEN p_average >= 60 THEN 'متوسط' WHEN p_average >= 50 THEN 'مقبول' ELSE 'راسب' END
$$;

-- The marks map with its derived keys recomputed from the exam fields (the term totals keep their last
-- values when a term average cannot be computed).
CREATE OR REPLACE FUNCTION sefta_private.marks_recalculate(p_marks jsonb) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  m jsonb := coalesce(p_marks, '{}'::jsonb);
  a1 integer := sefta_private.mark_whole(m -> 'f1Month1');
  a2 integer := sefta_private.mark_whole(m -> 'f1Month2');
  mid integer := sefta_private.mark_whole(m -> 'midYear');
  b1 integer := sefta_private.mark_whole(m -> 'f2Month1');
  b2 integer := sefta_private.mark_whole(m -> 'f2Month2');
  fin integer := sefta_private.mark_whole(m -> 'finalExam');
  t1 integer := sefta_private.mark_mean(a1, a2);
  t2 integer := sefta_private.mark_mean(b1, b2);
  ann integer := sefta_private.mark_mean(t1, mid, t2);
  f integer := sefta_private.mark_mean(ann, fin);
BEGIN
  IF t1 IS NULL THEN
    m := m - 'firstSemesterAverage';
  ELSE
    m := m || jsonb_build_object('firstSemesterAverage', t1, 'f1Month1Total', a1, 'f1Month2Total', a2);
  END IF;
  IF t2 IS NULL THEN
    m := m - 'secondSemesterAverage';
  ELSE
    m := m || jsonb_build_object('secondSemesterAverage', t2, 'f2Month1Total', b1, 'f2Month2Total', b2);
  END IF;
  IF ann IS NULL THEN
    m := m - 'annualPursuit';
  ELSE
    m := m || jsonb_build_object('annualPursuit', ann);
  END IF;
  IF f IS NULL THEN
    m := m - 'finalAverage' - 'level';
  ELSE
    m := m || jsonb_build_object('finalAverage', f, 'level', sefta_private.mark_level(f));
  END IF;
  RETURN m;
END
$$;

-- The small helpers of paper and quiz entries below are plain SQL without a search path of their own, every name
-- qualified: PostgreSQL inlines them into the expression that calls them (a save of a class calls them a few
-- hundred times), where a function with its own search path is called, and planned, at every use.

-- The text form of a stored paper or quiz number: whole numbers without a point, decimals as stored.
CREATE OR REPLACE FUNCTION sefta_private.mark_number_text(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN p_value IS NULL OR pg_catalog.jsonb_typeof(p_value) OPERATOR(pg_catalog.=) 'null' THEN NULL
              ELSE p_value OPERATOR(pg_catalog.#>>) '{}'::text[] END
$$;

-- The number of a paper or quiz entry (its quizNumber read as a whole number), 0 when unreadable.
CREATE OR REPLACE FUNCTION sefta_private.mark_entry_number(p_entry jsonb) RETURNS integer
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  SELECT CASE WHEN COALESCE(p_entry OPERATOR(pg_catalog.->>) 'quizNumber', '') OPERATOR(pg_catalog.~) '^[0-9]{1,6}$'
              THEN (p_entry OPERATOR(pg_catalog.->>) 'quizNumber')::integer ELSE 0 END
$$;

-- ---------------------------------------------------------------------------------------------
-- Who writes and reads

-- The caller's assignment for a subject section and subject (an active teacher's entry whose sectionId is the
-- subject section and whose subject, else its grade row's, is the subject, in one of the caller's schools),
-- with the class it stands for in "_roster"; null when there is none.
CREATE OR REPLACE FUNCTION sefta_private.caller_mark_assignment(p_subject_section_id text, p_subject text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_entry jsonb;
  v_roster text;
BEGIN
  IF coalesce(p_subject_section_id, '') = '' OR sefta_private.trim_ws(coalesce(p_subject, '')) = ''
     OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'teacher' THEN
    RETURN NULL;
  END IF;
  SELECT a.value INTO v_entry
    FROM jsonb_array_elements(sefta_private.caller_teacher_assignments()) WITH ORDINALITY AS a(value, ord)
    LEFT JOIN public.sefta_documents g
           ON g.collection_path = 'grades' AND g.document_id = a.value ->> 'gradeId'
          AND coalesce(g.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   WHERE a.value ->> 'sectionId' = p_subject_section_id
     AND sefta_private.trim_ws(coalesce(CASE WHEN a.value ? 'subject' THEN a.value ->> 'subject' END, g.data ->> 'subject', ''))
         = sefta_private.trim_ws(p_subject)
     AND coalesce(a.value ->> 'schoolId', '') = ANY (sefta_private.caller_school_ids())
   ORDER BY a.ord
   LIMIT 1;
  IF v_entry IS NULL THEN
    RETURN NULL;
  END IF;
  -- The class: the assignment's rosterSectionId, else the subject section's, else the section itself.
  v_roster := nullif(v_entry ->> 'rosterSectionId', '');
  IF v_roster IS NULL THEN
    SELECT nullif(s.data ->> 'rosterSectionId', '') INTO v_roster FROM public.sefta_documents s
     WHERE s.collection_path = 'sections' AND s.document_id = p_subject_section_id
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  END IF;
  RETURN v_entry || jsonb_build_object('_roster', coalesce(v_roster, p_subject_section_id));
END
$$;

-- The live student record a teacher's marks write is about: a student of the assignment's school placed in
-- its class, neither removed nor hidden; null otherwise.
CREATE OR REPLACE FUNCTION sefta_private.mark_student_of(p_assignment jsonb, p_student_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_data jsonb;
BEGIN
  IF p_assignment IS NULL OR coalesce(p_student_id, '') = '' THEN
    RETURN NULL;
  END IF;
  SELECT st.data INTO v_data FROM public.sefta_documents st
   WHERE st.collection_path = 'students' AND st.document_id = p_student_id
     AND st.data ->> 'schoolId' = p_assignment ->> 'schoolId'
     AND st.data ->> 'sectionId' = p_assignment ->> '_roster'
     AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(st.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_data;
END
$$;

-- True when the caller may write this marks document (see the head of the file): the id is the one the
-- subject section, the trimmed subject and the student make.
CREATE OR REPLACE FUNCTION sefta_private.caller_may_write_marks(p_document_id text, p_data jsonb) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_section text := p_data ->> 'subjectSectionId';
  v_subject text := sefta_private.trim_ws(coalesce(p_data ->> 'subjectName', ''));
  v_student text := p_data ->> 'studentId';
  v_assignment jsonb;
BEGIN
  IF jsonb_typeof(p_data) <> 'object' OR coalesce(v_section, '') = '' OR v_subject = '' OR coalesce(v_student, '') = ''
     OR p_document_id IS DISTINCT FROM v_section || '_' || v_subject || '_' || v_student
     OR coalesce(p_data -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RETURN false;
  END IF;
  v_assignment := sefta_private.caller_mark_assignment(v_section, v_subject);
  RETURN sefta_private.mark_student_of(v_assignment, v_student) IS NOT NULL;
END
$$;

-- True while the signed-in student's marks are locked (their students record or their profile says gradesLocked).
CREATE OR REPLACE FUNCTION sefta_private.caller_marks_locked_of(p_caller sefta_private.caller) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
-- caller facts: students read by the caller's own studentId only
DECLARE
  v_student text := sefta_private.caller_student_id_of(p_caller);
BEGIN
  IF v_student IS NULL THEN
    RETURN true;
  END IF;
  IF coalesce((p_caller).profile -> 'gradesLocked', 'false'::jsonb) = 'true'::jsonb THEN
    RETURN true;
  END IF;
  RETURN EXISTS (SELECT 1 FROM public.sefta_documents st
                  WHERE st.collection_path = 'students' AND st.document_id = v_student
                    AND st.data -> 'gradesLocked' = 'true'::jsonb);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_marks_locked() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_marks_locked_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_marks_locked_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Notices written by the server

-- Within a sheet's save (sefta_marks_save_v1) the notices and pushes of every document are held and written
-- together when its writes are done (sefta_private.mark_release_held): written one by one, each of them would end
-- the kept caller of the save's statement (a write to the documents forgets it), and every later document would
-- read its caller again. The hold lives in settings local to the transaction, set and released by the procedure.
CREATE OR REPLACE FUNCTION sefta_private.mark_holding() RETURNS boolean
LANGUAGE sql STABLE AS $$
  -- Plain SQL, every name qualified: inlined where it is asked (once per notice and push).
  SELECT COALESCE(pg_catalog.current_setting('sefta.marks_hold', true), '') OPERATOR(pg_catalog.=) 'on'
$$;

-- A held item is appended to its queue as JSON text ended by the record separator U+001E, which JSON text never
-- holds unescaped (appending costs no reading of what is held).
CREATE OR REPLACE FUNCTION sefta_private.mark_hold(p_queue text, p_item jsonb) RETURNS void
LANGUAGE plpgsql VOLATILE SET search_path = '' AS $$
BEGIN
  PERFORM set_config(p_queue, coalesce(current_setting(p_queue, true), '') || p_item::text || chr(30), true);
END
$$;

-- The items held in a queue, in the order they were held.
CREATE OR REPLACE FUNCTION sefta_private.mark_held(p_queue text) RETURNS jsonb
LANGUAGE sql STABLE SET search_path = '' AS $$
  SELECT coalesce(jsonb_agg(x.item::jsonb ORDER BY x.ord), '[]'::jsonb)
    FROM unnest(string_to_array(coalesce(current_setting(p_queue, true), ''), chr(30))) WITH ORDINALITY AS x(item, ord)
   WHERE x.item <> ''
$$;

-- One push to the given accounts (one outbox row and one delivery per recipient), as the server decided them.
-- A failure is only reported as a warning: a push never fails the marks write.
CREATE OR REPLACE FUNCTION sefta_private.mark_push(p_recipients text[], p_title text, p_message text, p_data jsonb)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_recipients text[];
  v_id uuid;
  v_now timestamptz := clock_timestamp();
BEGIN
  IF sefta_private.mark_holding() THEN
    PERFORM sefta_private.mark_hold('sefta.marks_held_pushes', jsonb_build_object(
      'recipients', to_jsonb(coalesce(p_recipients, '{}')), 'title', p_title, 'message', p_message, 'data', p_data,
      'at', v_now));
    RETURN;
  END IF;
  SELECT coalesce(array_agg(r.id ORDER BY r.ord), '{}') INTO v_recipients
    FROM (SELECT lower(btrim(x.id)) AS id, min(x.ord) AS ord FROM unnest(p_recipients) WITH ORDINALITY AS x(id, ord)
           WHERE coalesce(btrim(x.id), '') <> '' GROUP BY lower(btrim(x.id))) r;
  IF cardinality(v_recipients) = 0 THEN
    RETURN;
  END IF;
  BEGIN
    INSERT INTO sefta_private.push_outbox (sender, broadcast, recipients, title, message, data, created_at)
    VALUES (auth.uid(), false, v_recipients, p_title, p_message, p_data, v_now)
    RETURNING id INTO v_id;
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
    SELECT 'push_deliveries/' || g.doc_id, 'push_deliveries', g.doc_id,
           jsonb_build_object('recipientUid', g.uid, 'title', p_title, 'message', p_message, 'data', p_data,
                              'createdAt', sefta_private.iso_utc_text(v_now), 'outboxId', v_id::text)
      FROM (SELECT r.uid, gen_random_uuid()::text AS doc_id FROM unnest(v_recipients) WITH ORDINALITY AS r(uid, ord)
             ORDER BY r.ord) g;
  EXCEPTION WHEN OTHERS THEN
    RAISE WARNING 'Marks push error: %', SQLERRM;
  END;
END
$$;

-- A notifications document with a new id (failures only warned).
CREATE OR REPLACE FUNCTION sefta_private.mark_add_notice(p_data jsonb) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := replace(gen_random_uuid()::text, '-', '');
BEGIN
  IF sefta_private.mark_holding() THEN
    PERFORM sefta_private.mark_hold('sefta.marks_held_notices', p_data);
    RETURN;
  END IF;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
  VALUES ('notifications/' || v_id, 'notifications', v_id, p_data);
EXCEPTION WHEN OTHERS THEN
  RAISE WARNING 'Marks notice error: %', SQLERRM;
END
$$;

-- Writes the notices and pushes held during a sheet's save, in the order they were made, as mark_add_notice and
-- mark_push would have written them one by one, and ends the hold. Failures are only warned.
CREATE OR REPLACE FUNCTION sefta_private.mark_release_held() RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_notices jsonb := sefta_private.mark_held('sefta.marks_held_notices');
  v_pushes jsonb := sefta_private.mark_held('sefta.marks_held_pushes');
BEGIN
  PERFORM set_config('sefta.marks_hold', '', true);
  PERFORM set_config('sefta.marks_held_notices', '', true);
  PERFORM set_config('sefta.marks_held_pushes', '', true);
  BEGIN
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
    SELECT 'notifications/' || n.id, 'notifications', n.id, n.data
      FROM (SELECT replace(gen_random_uuid()::text, '-', '') AS id, x.value AS data, x.ord
              FROM jsonb_array_elements(v_notices) WITH ORDINALITY AS x(value, ord)) n
     ORDER BY n.ord;
  EXCEPTION WHEN OTHERS THEN
    RAISE WARNING 'Marks notice error: %', SQLERRM;
  END;
  BEGIN
    WITH pushes AS (
      SELECT p.ord, p.value ->> 'title' AS title, p.value ->> 'message' AS message, p.value -> 'data' AS data,
             (p.value ->> 'at')::timestamptz AS at,
             (SELECT coalesce(array_agg(r.id ORDER BY r.ord), '{}')
                FROM (SELECT lower(btrim(x.id)) AS id, min(x.ord) AS ord
                        FROM jsonb_array_elements_text(p.value -> 'recipients') WITH ORDINALITY AS x(id, ord)
                       WHERE coalesce(btrim(x.id), '') <> '' GROUP BY lower(btrim(x.id))) r) AS recipients
        FROM jsonb_array_elements(v_pushes) WITH ORDINALITY AS p(value, ord)
    ), outbox AS (
      INSERT INTO sefta_private.push_outbox (sender, broadcast, recipients, title, message, data, created_at)
      SELECT auth.uid(), false, pushes.recipients, pushes.title, pushes.message, pushes.data, pushes.at
        FROM pushes WHERE cardinality(pushes.recipients) > 0 ORDER BY pushes.ord
      RETURNING id, recipients, title, message, data, created_at
    )
    INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
    SELECT 'push_deliveries/' || g.doc_id, 'push_deliveries', g.doc_id,
           jsonb_build_object('recipientUid', g.uid, 'title', g.title, 'message', g.message, 'data', g.data,
                              'createdAt', sefta_private.iso_utc_text(g.created_at), 'outboxId', g.id::text)
      FROM (SELECT o.id, o.title, o.message, o.data, o.created_at, r.uid, r.ord, gen_random_uuid()::text AS doc_id
              FROM outbox o CROSS JOIN LATERAL unnest(o.recipients) WITH ORDINALITY AS r(uid, ord)) g
     ORDER BY g.created_at, g.id, g.ord;
  EXCEPTION WHEN OTHERS THEN
    RAISE WARNING 'Marks push error: %', SQLERRM;
  END;
END
$$;

-- The accounts told of a mark change in a school: the accounts bound to the school's owner (monitorInvestorId),
-- for exam marks the school's exam committees, and the founders covering the school; active ones, each once,
-- in that order.
CREATE OR REPLACE FUNCTION sefta_private.mark_change_recipients(p_school_id text, p_with_committees boolean) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school jsonb;
  v_owner text;
  v_ids text[];
BEGIN
  SELECT d.data INTO v_school FROM public.sefta_documents d
   WHERE d.collection_path = 'schools' AND d.document_id = p_school_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_owner := sefta_private.trim_ws(coalesce(nullif(v_school ->> 'investorId', ''), v_school ->> 'parentInvestorId', ''));
  SELECT coalesce(array_agg(x.id ORDER BY x.pos), '{}') INTO v_ids
    FROM (SELECT u.id, min(u.pos) AS pos FROM (
            SELECT d.document_id AS id, 1000000000::bigint + row_number() OVER (ORDER BY d.created_at, d.document_id) AS pos
              FROM public.sefta_documents d
             WHERE d.collection_path = 'users' AND v_owner <> ''
               AND d.data ->> 'monitorInvestorId' = v_owner
               AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
            UNION ALL
            SELECT d.document_id, 2000000000::bigint + row_number() OVER (ORDER BY d.created_at, d.document_id)
              FROM public.sefta_documents d
             WHERE d.collection_path = 'users' AND p_with_committees
               AND d.data ->> 'role' = 'examCommittee'
               AND p_school_id = ANY (sefta_private.profile_school_ids(d.data - 'assignments'))
               AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
            UNION ALL
            SELECT d.document_id, 3000000000::bigint + row_number() OVER (ORDER BY d.created_at, d.document_id)
              FROM public.sefta_documents d
             WHERE d.collection_path = 'users'
               AND (d.data -> 'isFounder' = 'true'::jsonb OR d.data ->> 'appRole' = 'founder'
                    OR d.data ->> 'accountType' = 'founder')
               AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND coalesce(d.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
               AND CASE WHEN jsonb_typeof(d.data -> 'schoolIds') = 'array' AND jsonb_array_length(d.data -> 'schoolIds') > 0
                        THEN EXISTS (SELECT 1 FROM jsonb_array_elements_text(d.data -> 'schoolIds') s WHERE s = p_school_id)
                        ELSE sefta_private.trim_ws(coalesce(d.data ->> 'schoolId', '')) IN ('', p_school_id) END
          ) u WHERE coalesce(u.id, '') <> '' GROUP BY u.id) x;
  RETURN v_ids;
END
$$;

-- The log record and the notices of one changed mark. p_kind: 'exam', 'paper' or 'quiz'.
CREATE OR REPLACE FUNCTION sefta_private.mark_log_change(p_kind text, p_school_id text, p_student_id text, p_student jsonb,
                                                         p_assignment jsonb, p_subject text, p_mark_key text,
                                                         p_mark_label text, p_old jsonb, p_new jsonb,
                                                         p_operation text, p_teacher_name text, p_old_text text,
                                                         p_new_text text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_micros text := floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint::text;
  v_name text := coalesce(nullif(sefta_private.trim_ws(coalesce(p_student ->> 'fullName', '')), ''),
                          CASE WHEN p_kind = 'exam' THEN nullif(sefta_private.trim_ws(coalesce(p_student ->> 'name', '')), '') END,
                          'طالب');
  v_subject_shown text := coalesce(nullif(p_subject, ''), 'المادة');
  v_log_id text := replace(gen_random_uuid()::text, '-', '');
  v_event text;
  v_title text;
  v_message text;
  v_recipient text;
BEGIN
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data)
  VALUES ('grade_change_logs/' || v_log_id, 'grade_change_logs', v_log_id, jsonb_build_object(
    'studentId', p_student_id, 'studentName', v_name, 'schoolId', p_school_id,
    'schoolName', coalesce(p_student ->> 'schoolName', ''),
    'gradeName', coalesce(nullif(p_student ->> 'gradeName', ''), p_assignment ->> 'gradeName', ''),
    'sectionId', coalesce(nullif(p_student ->> 'sectionId', ''), p_assignment ->> '_roster', ''),
    'sectionName', coalesce(nullif(p_student ->> 'sectionName', ''), p_assignment ->> 'sectionName', ''),
    'subjectName', p_subject, 'teacherUid', coalesce(auth.uid()::text, ''), 'teacherName', p_teacher_name,
    'markKey', p_mark_key, 'markLabel', p_mark_label, 'oldValue', coalesce(p_old, 'null'::jsonb),
    'newValue', coalesce(p_new, 'null'::jsonb), 'operation', p_operation, 'readByMonitorIds', '[]'::jsonb,
    'changedAt', v_now));

  IF p_kind = 'exam' THEN
    v_event := 'gradeChange_' || v_micros || '_' || p_student_id;
    v_title := 'تغيير درجة طالب';
    v_message := 'تم تغيير درجة الطالب ' || v_name || ' في مادة ' || p_subject || '. ' || p_mark_label || ': '
                 || coalesce(p_old_text, '-') || ' ← ' || coalesce(p_new_text, 'محذوفة');
  ELSE
    v_event := p_kind || 'GradeChange_' || v_micros || '_' || p_student_id;
    v_title := CASE WHEN p_kind = 'paper' THEN 'تغيير درجة ورقة' ELSE 'تغيير درجة كوز' END;
    v_message := CASE WHEN p_kind = 'paper' THEN 'تم تغيير ورقة رقم ' ELSE 'تم تغيير كوز رقم ' END
                 || substr(p_mark_key, length(p_kind) + 1) || ' للطالب ' || v_name || ' في مادة ' || v_subject_shown
                 || ' من ' || p_old_text || ' إلى ' || p_new_text || '.';
  END IF;
  FOREACH v_recipient IN ARRAY sefta_private.mark_change_recipients(p_school_id, p_kind = 'exam') LOOP
    PERFORM sefta_private.mark_add_notice(jsonb_build_object(
      'userUid', v_recipient, 'monitorUid', v_recipient, 'studentId', p_student_id, 'studentName', v_name,
      'schoolId', p_school_id, 'subjectName', p_subject, 'title', v_title, 'message', v_message,
      'type', 'gradeChange', 'eventId', v_event || '_' || v_recipient, 'isRead', false,
      'createdAt', sefta_private.iso_utc_text(clock_timestamp())));
    PERFORM sefta_private.mark_push(ARRAY[v_recipient], v_title, v_message,
      jsonb_build_object('type', 'gradeChange', 'eventId', v_event, 'studentId', p_student_id, 'schoolId', p_school_id,
                         'subjectName', p_subject)
      || CASE WHEN p_kind = 'exam' THEN '{}'::jsonb ELSE jsonb_build_object('markKey', p_mark_key) END);
  END LOOP;
END
$$;

-- The student's notice of a new or changed paper or quiz entry.
CREATE OR REPLACE FUNCTION sefta_private.mark_entry_notice(p_kind text, p_school_id text, p_student_id text, p_student jsonb,
                                                           p_assignment jsonb, p_subject text, p_entry jsonb,
                                                           p_update boolean) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_type text := CASE WHEN p_kind = 'paper' THEN 'paperMark' ELSE 'quizMark' END;
  v_subject_shown text := coalesce(nullif(p_subject, ''), 'المادة');
  v_number integer := sefta_private.mark_entry_number(p_entry);
  v_user text := sefta_private.trim_ws(coalesce(p_student ->> 'userUid', ''));
  v_event text := v_type || '_' || floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint::text || '_' || p_student_id;
  v_title text;
  v_message text;
  v_score text := sefta_private.mark_number_text(p_entry -> 'score');
BEGIN
  IF p_kind = 'paper' THEN
    v_title := CASE WHEN p_update THEN 'تحديث درجة ورقة - ' ELSE 'درجة ورقة جديدة - ' END || v_subject_shown;
    v_message := coalesce(nullif(sefta_private.trim_ws(coalesce(p_entry ->> 'title', '')), ''), 'ورقة رقم ' || v_number);
  ELSE
    v_title := CASE WHEN p_update THEN 'تحديث درجة كوز - ' ELSE 'درجة كوز جديدة - ' END || v_subject_shown;
    v_message := 'كوز رقم ' || v_number;
  END IF;
  v_message := v_message || ' بتاريخ ' || coalesce(p_entry ->> 'dateText', '') || ': '
               || CASE WHEN v_score IS NULL THEN CASE WHEN p_entry ->> 'status' = 'excused' THEN 'مجاز' ELSE 'غائب' END
                       ELSE v_score || ' من ' || coalesce(sefta_private.mark_number_text(p_entry -> 'maxScore'), '') || '.' END;
  PERFORM sefta_private.mark_add_notice(jsonb_build_object(
    'studentId', p_student_id, 'userUid', v_user,
    'studentName', coalesce(nullif(sefta_private.trim_ws(coalesce(p_student ->> 'fullName', '')), ''), 'طالب'),
    'schoolId', p_school_id, 'schoolName', sefta_private.trim_ws(coalesce(p_student ->> 'schoolName', '')),
    'gradeName', coalesce(nullif(p_student ->> 'gradeName', ''), p_assignment ->> 'gradeName', ''),
    'sectionId', coalesce(nullif(p_student ->> 'sectionId', ''), p_assignment ->> '_roster', ''),
    'sectionName', coalesce(nullif(p_student ->> 'sectionName', ''), p_assignment ->> 'sectionName', ''),
    'subjectName', p_subject, 'quizNumber', v_number, 'quizScore', coalesce(p_entry -> 'score', 'null'::jsonb),
    'quizMaxScore', p_entry -> 'maxScore', 'quizDate', coalesce(p_entry ->> 'dateText', ''),
    'title', v_title, 'message', v_message, 'type', v_type, 'eventId', v_event, 'targetType', 'oneStudent',
    'senderRole', 'teacher', 'isRead', false, 'createdAt', sefta_private.iso_utc_text(clock_timestamp())));
  IF v_user <> '' THEN
    PERFORM sefta_private.mark_push(ARRAY[v_user], v_title, v_message, jsonb_build_object(
      'type', v_type, 'eventId', v_event, 'studentId', p_student_id, 'subjectName', p_subject,
      'quizNumber', v_number, 'senderRole', 'teacher'));
  END IF;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The guard of marks writes through the API

-- The typed form of a paper or quiz entry's number: beside score and maxScore an entry may carry scoreText and
-- maxScoreText, the number as the teacher typed it in its text form ("10" or "10.0"), because a JSON number read
-- into a double keeps no difference between 10 and 10.0. A text form that is well made and of the same value is
-- also written into the number itself (a numeric keeps its scale: 10.0 stays 10.0), so every reader of the stored
-- number, the server's own notices and change log among them, sees the form typed.
CREATE OR REPLACE FUNCTION sefta_private.mark_typed_number_ok(p_entry jsonb, p_key text) RETURNS boolean
LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$
  -- Plain SQL, every name qualified (inlined, see mark_entry_number).
  SELECT CASE
           WHEN NOT (p_entry OPERATOR(pg_catalog.?) (p_key OPERATOR(pg_catalog.||) 'Text'))
                OR pg_catalog.jsonb_typeof(p_entry OPERATOR(pg_catalog.->) (p_key OPERATOR(pg_catalog.||) 'Text'))
                   OPERATOR(pg_catalog.=) 'null' THEN true
           WHEN pg_catalog.jsonb_typeof(p_entry OPERATOR(pg_catalog.->) (p_key OPERATOR(pg_catalog.||) 'Text'))
                  OPERATOR(pg_catalog.<>) 'string'
                OR NOT ((p_entry OPERATOR(pg_catalog.->>) (p_key OPERATOR(pg_catalog.||) 'Text'))
                        OPERATOR(pg_catalog.~) '^[0-9]{1,12}(\.[0-9]{1,12})?$')
                OR pg_catalog.jsonb_typeof(p_entry OPERATOR(pg_catalog.->) p_key) IS DISTINCT FROM 'number' THEN false
           ELSE (p_entry OPERATOR(pg_catalog.->>) (p_key OPERATOR(pg_catalog.||) 'Text'))::numeric
                OPERATOR(pg_catalog.=) (p_entry OPERATOR(pg_catalog.->>) p_key)::numeric END
$$;

CREATE OR REPLACE FUNCTION sefta_private.mark_entries_typed(p_list jsonb) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  v_out jsonb := '[]'::jsonb;
  e jsonb;
  k text;
BEGIN
  IF p_list IS NULL OR jsonb_typeof(p_list) <> 'array' THEN
    RETURN p_list;
  END IF;
  FOR e IN SELECT value FROM jsonb_array_elements(p_list) LOOP
    IF jsonb_typeof(e) = 'object' THEN
      FOREACH k IN ARRAY ARRAY['score', 'maxScore'] LOOP
        IF jsonb_typeof(e -> (k || 'Text')) = 'string' AND sefta_private.mark_typed_number_ok(e, k) THEN
          e := jsonb_set(e, ARRAY[k], to_jsonb((e ->> (k || 'Text'))::numeric));
        END IF;
      END LOOP;
    END IF;
    v_out := v_out || jsonb_build_array(e);
  END LOOP;
  RETURN v_out;
END
$$;

-- A paper or quiz list as written by a teacher: a list of entries, each with a number from 1, a status word,
-- a full mark above 0 and a score from 0 to the full mark (none when absent or excused), one entry per number;
-- a typed form beside a number is its text form of the same value.
CREATE OR REPLACE FUNCTION sefta_private.require_mark_entries(p_list jsonb, p_student_name text) RETURNS void
LANGUAGE plpgsql IMMUTABLE SET search_path = '' AS $$
DECLARE
  e jsonb;
  v_max numeric;
  v_score numeric;
BEGIN
  IF p_list IS NULL OR jsonb_typeof(p_list) = 'null' THEN
    RETURN;
  END IF;
  IF jsonb_typeof(p_list) <> 'array' OR jsonb_array_length(p_list) > 500 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الدرجات غير صالحة للطالب ' || p_student_name;
  END IF;
  FOR e IN SELECT value FROM jsonb_array_elements(p_list) LOOP
    IF jsonb_typeof(e) <> 'object' OR sefta_private.mark_entry_number(e) < 1
       OR jsonb_typeof(e -> 'maxScore') <> 'number'
       OR coalesce(e ->> 'status', 'graded') NOT IN ('graded', 'absent', 'excused')
       OR NOT sefta_private.mark_typed_number_ok(e, 'maxScore') OR NOT sefta_private.mark_typed_number_ok(e, 'score') THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الدرجات غير صالحة للطالب ' || p_student_name;
    END IF;
    v_max := (e ->> 'maxScore')::numeric;
    IF v_max <= 0 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الدرجة الكاملة يجب أن تكون أكبر من صفر';
    END IF;
    IF coalesce(e ->> 'status', 'graded') = 'graded' THEN
      IF jsonb_typeof(e -> 'score') <> 'number' THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'درجة ' || p_student_name || ' غير صالحة';
      END IF;
      v_score := (e ->> 'score')::numeric;
      IF v_score < 0 OR v_score > v_max THEN
        RAISE EXCEPTION USING ERRCODE = '22023',
          MESSAGE = 'درجة ' || p_student_name || ' يجب أن تكون بين 0 و ' || (e ->> 'maxScore') || '.';
      END IF;
    ELSIF e ? 'score' AND jsonb_typeof(e -> 'score') <> 'null' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'درجة ' || p_student_name || ' غير صالحة';
    END IF;
  END LOOP;
  IF (SELECT count(DISTINCT sefta_private.mark_entry_number(value)) FROM jsonb_array_elements(p_list))
     <> jsonb_array_length(p_list) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الدرجات غير صالحة للطالب ' || p_student_name;
  END IF;
END
$$;

-- True when a live document is stored under the path (whatever the caller may read).
CREATE OR REPLACE FUNCTION sefta_private.mark_document_live(p_path text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = '' AS $$
  SELECT EXISTS (SELECT 1 FROM public.sefta_documents d WHERE d.path = p_path)
$$;

-- Runs as the caller (current_user tells an API write from the server's own ones); reads through the helpers.
CREATE OR REPLACE FUNCTION sefta_private.guard_marks_write() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_old jsonb := '{}'::jsonb;
  v_new jsonb := NEW.data;
  v_role text;
  v_assignment jsonb;
  v_student jsonb;
  v_student_id text;
  v_student_name text;
  v_school text;
  v_subject text;
  v_profile jsonb;
  v_teacher_name text;
  v_old_marks jsonb;
  v_new_marks jsonb;
  v_counts jsonb;
  v_key text;
  v_had boolean;
  v_old_value integer;
  v_new_value jsonb;
  v_count integer;
  v_logs jsonb := '[]'::jsonb;
  v_log jsonb;
  v_kind text;
  v_list_key text;
  v_old_entry jsonb;
  v_new_entry jsonb;
  v_changed boolean;
  v_exam_changed boolean := false;
  v_changed_key text;
  v_moved_keys text[] := ARRAY['sectionId', 'sectionName', 'updatedAt'];
  v_top_level_marks text[] := sefta_private.mark_exam_keys()
    || ARRAY['f1Month1Total', 'f1Month2Total', 'f2Month1Total', 'f2Month2Total', 'firstSemesterAverage',
             'secondSemesterAverage', 'annualPursuit', 'finalAverage', 'level', 'teacherEditCounts'];
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') OR sefta_private.is_super_admin() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' AND sefta_private.mark_document_live(NEW.path) THEN
    RETURN NEW;  -- the update of the existing document (INSERT … ON CONFLICT) is judged on its own
  END IF;
  IF TG_OP = 'UPDATE' AND jsonb_typeof(OLD.data) = 'object'
     AND coalesce(OLD.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb THEN
    v_old := OLD.data;
  END IF;
  IF jsonb_typeof(v_new) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مستند الدرجات غير صالح';
  END IF;
  v_role := sefta_private.caller_role();

  IF v_role <> 'teacher' THEN
    -- A student's move by those who keep the school's students: the section fields follow the student,
    -- nothing else changes.
    IF TG_OP <> 'UPDATE' OR (v_new - v_moved_keys) IS DISTINCT FROM (v_old - v_moved_keys)
       OR NOT sefta_private.caller_keeps_students_of(v_old ->> 'schoolId') THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدخال الدرجات من صلاحية مدرس المادة فقط';
    END IF;
    RETURN NEW;
  END IF;
  v_student_id := v_new ->> 'studentId';
  v_subject := sefta_private.trim_ws(coalesce(v_new ->> 'subjectName', ''));
  v_assignment := sefta_private.caller_mark_assignment(v_new ->> 'subjectSectionId', v_subject);
  v_student := sefta_private.mark_student_of(v_assignment, v_student_id);
  IF v_student IS NULL OR NEW.document_id IS DISTINCT FROM (v_new ->> 'subjectSectionId') || '_' || v_subject || '_' || v_student_id
     OR (v_old ? 'studentId' AND v_old ->> 'studentId' IS DISTINCT FROM v_student_id) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه الشعبة أو هذا الطالب ليس من الشعب المرتبطة بك';
  END IF;
  v_school := v_assignment ->> 'schoolId';
  v_student_name := coalesce(nullif(sefta_private.trim_ws(coalesce(v_student ->> 'fullName', '')), ''),
                             nullif(sefta_private.trim_ws(coalesce(v_student ->> 'name', '')), ''), 'طالب');
  v_profile := coalesce(sefta_private.caller_profile(), '{}'::jsonb);

  -- What the teacher never sets: the school, the committee's decision fields, and exam or derived fields at the
  -- top level (older documents keep their marks there and readers take them from there); the author of a paper or
  -- quiz save is the session's.
  v_new := (v_new - ARRAY(SELECT k FROM jsonb_object_keys(v_new) k
                           WHERE k LIKE 'decision%' OR k = ANY (v_top_level_marks)))
           || jsonb_build_object('schoolId', v_school)
           || coalesce((SELECT jsonb_object_agg(k, v) FROM jsonb_each(v_old) AS o(k, v)
                         WHERE k LIKE 'decision%' OR k = ANY (v_top_level_marks)), '{}'::jsonb);
  IF v_new ? 'teacherUid' OR v_new ? 'teacherName' THEN
    v_new := v_new || jsonb_build_object('teacherUid', auth.uid()::text, 'teacherName',
      coalesce(nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'fullName', '')), ''),
               nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'name', '')), ''),
               nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'username', '')), ''), 'مدرس المادة'));
  END IF;

  -- A write that leaves out the marks map or a paper or quiz list (a replace of the identity fields alone, by
  -- PATCH or upsert) keeps the stored one with its edit counts: only a write of the key itself changes marks,
  -- and that write is judged below.
  FOREACH v_list_key IN ARRAY ARRAY['marks', 'paperMarks', 'quizzes'] LOOP
    IF NOT (v_new ? v_list_key) AND v_old ? v_list_key THEN
      v_new := v_new || jsonb_build_object(v_list_key, v_old -> v_list_key);
    END IF;
  END LOOP;

  -- Exam marks.
  v_old_marks := CASE WHEN jsonb_typeof(v_old -> 'marks') = 'object' THEN v_old -> 'marks' ELSE '{}'::jsonb END;
  IF v_new ? 'marks' AND (v_new -> 'marks') IS DISTINCT FROM (v_old -> 'marks') THEN
    IF jsonb_typeof(v_new -> 'marks') <> 'object' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'درجات الطالب ' || v_student_name || ' غير صالحة';
    END IF;
    v_new_marks := v_new -> 'marks';
    v_counts := CASE WHEN jsonb_typeof(v_old_marks -> 'teacherEditCounts') = 'object'
                     THEN v_old_marks -> 'teacherEditCounts' ELSE '{}'::jsonb END;
    v_teacher_name := coalesce(nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'fullName', '')), ''),
                               nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'name', '')), ''),
                               nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'username', '')), ''), 'مدرس');
    FOREACH v_key IN ARRAY sefta_private.mark_exam_keys() LOOP
      v_new_value := v_new_marks -> v_key;
      IF v_new_value IS NOT NULL AND jsonb_typeof(v_new_value) = 'null' THEN
        v_new_value := NULL;
      END IF;
      IF v_new_value IS NOT NULL AND (jsonb_typeof(v_new_value) <> 'number'
                                      OR (v_new_value #>> '{}')::numeric <> trunc((v_new_value #>> '{}')::numeric)
                                      OR (v_new_value #>> '{}')::numeric NOT BETWEEN 0 AND 100) THEN
        RAISE EXCEPTION USING ERRCODE = '22023',
          MESSAGE = 'درجة ' || v_student_name || ' يجب أن تكون عدداً صحيحاً بين 0 و 100.';
      END IF;
      v_had := v_old_marks ? v_key AND jsonb_typeof(v_old_marks -> v_key) <> 'null';
      v_old_value := sefta_private.mark_whole(v_old_marks -> v_key);
      IF v_had AND v_old_value IS DISTINCT FROM (v_new_value #>> '{}')::numeric::integer THEN
        v_count := coalesce(sefta_private.mark_whole(v_counts -> v_key), 0);
        IF v_count >= 2 THEN
          RAISE EXCEPTION USING ERRCODE = '42501',
            MESSAGE = 'التعديل مقفول بعد محاولتين للطلاب: ' || v_student_name
                      || '. التعديل الثالث يكون من اللجنة الامتحانية أو المتابعة.';
        END IF;
        v_count := v_count + 1;
        v_counts := v_counts || jsonb_build_object(v_key, v_count);
        IF v_count = 2 THEN
          v_logs := v_logs || jsonb_build_array(jsonb_build_object(
            'key', v_key, 'old', v_old_marks -> v_key, 'new', coalesce(v_new_value, 'null'::jsonb)));
        END IF;
      END IF;
      IF v_had IS DISTINCT FROM (v_new_value IS NOT NULL) OR v_old_value IS DISTINCT FROM (v_new_value #>> '{}')::numeric::integer THEN
        v_exam_changed := true;
        v_changed_key := coalesce(v_changed_key, v_key);
      END IF;
    END LOOP;
    -- The stored map without what the teacher writes, then the teacher's exam fields, the server's counts
    -- and the derived fields computed here.
    v_new_marks := (v_old_marks - sefta_private.mark_exam_keys() - 'teacherEditCounts' - 'updatedAt')
                   || coalesce((SELECT jsonb_object_agg(k, v) FROM jsonb_each(v_new_marks) AS n(k, v)
                                 WHERE k = ANY (sefta_private.mark_exam_keys()) AND jsonb_typeof(v) <> 'null'), '{}'::jsonb)
                   || CASE WHEN v_counts = '{}'::jsonb THEN '{}'::jsonb ELSE jsonb_build_object('teacherEditCounts', v_counts) END
                   || jsonb_build_object('updatedAt', sefta_private.iso_utc_text(clock_timestamp()));
    v_new := v_new || jsonb_build_object('marks', sefta_private.marks_recalculate(v_new_marks));
  END IF;

  -- Paper and quiz entries.
  FOREACH v_list_key IN ARRAY ARRAY['paperMarks', 'quizzes'] LOOP
    IF v_new ? v_list_key AND (v_new -> v_list_key) IS DISTINCT FROM (v_old -> v_list_key) THEN
      PERFORM sefta_private.require_mark_entries(v_new -> v_list_key, v_student_name);
      v_new := jsonb_set(v_new, ARRAY[v_list_key], sefta_private.mark_entries_typed(v_new -> v_list_key));
    END IF;
  END LOOP;

  NEW.data := v_new;

  -- Side effects: they never fail the write (each helper only warns).
  FOR v_log IN SELECT value FROM jsonb_array_elements(v_logs) LOOP
    BEGIN
      PERFORM sefta_private.mark_log_change('exam', v_school, v_student_id, v_student, v_assignment, v_subject,
        v_log ->> 'key', sefta_private.mark_exam_label(v_log ->> 'key'), v_log -> 'old', v_log -> 'new',
        CASE WHEN jsonb_typeof(v_log -> 'new') = 'null' THEN 'حذف' ELSE 'استبدال' END, v_teacher_name,
        sefta_private.mark_number_text(v_log -> 'old'), sefta_private.mark_number_text(v_log -> 'new'));
    EXCEPTION WHEN OTHERS THEN
      RAISE WARNING 'Grade change log error: %', SQLERRM;
    END;
  END LOOP;
  IF v_exam_changed AND sefta_private.trim_ws(coalesce(v_student ->> 'userUid', '')) <> '' THEN
    PERFORM sefta_private.mark_push(ARRAY[sefta_private.trim_ws(v_student ->> 'userUid')], 'تحديث درجة ' || v_subject,
      'تم تحديث درجتك في ' || sefta_private.mark_exam_label(v_changed_key) || ' لمادة ' || v_subject || '.',
      jsonb_build_object('type', 'marks', 'eventId', 'marks_' || floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint::text
                                                      || '_' || v_student_id,
                         'studentId', v_student_id, 'schoolId', v_school, 'subjectName', v_subject));
  END IF;
  v_teacher_name := coalesce(nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'fullName', '')), ''),
                             nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'name', '')), ''),
                             nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'username', '')), ''), 'مدرس المادة');
  FOREACH v_list_key IN ARRAY ARRAY['paperMarks', 'quizzes'] LOOP
    CONTINUE WHEN NOT (v_new ? v_list_key) OR (v_new -> v_list_key) IS NOT DISTINCT FROM (v_old -> v_list_key);
    v_kind := CASE WHEN v_list_key = 'paperMarks' THEN 'paper' ELSE 'quiz' END;
    -- A stored entry the new list no longer holds (a deleted paper or quiz, or a list written empty or null) is a
    -- change of a stored mark too: it gets its log record and the supervisors' notices.
    FOR v_old_entry IN
      SELECT o.value FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_old -> v_list_key) = 'array'
                                                    THEN v_old -> v_list_key ELSE '[]'::jsonb END) AS o(value)
       WHERE jsonb_typeof(o.value) = 'object' AND sefta_private.mark_entry_number(o.value) >= 1
         AND NOT EXISTS (SELECT 1 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_new -> v_list_key) = 'array'
                                                                 THEN v_new -> v_list_key ELSE '[]'::jsonb END) AS n(value)
                          WHERE jsonb_typeof(n.value) = 'object'
                            AND sefta_private.mark_entry_number(n.value) = sefta_private.mark_entry_number(o.value))
    LOOP
      BEGIN
        PERFORM sefta_private.mark_log_change(v_kind, v_school, v_student_id, v_student, v_assignment, v_subject,
          v_kind || sefta_private.mark_entry_number(v_old_entry),
          CASE WHEN v_kind = 'paper' THEN 'ورقة رقم ' ELSE 'كوز رقم ' END || sefta_private.mark_entry_number(v_old_entry),
          to_jsonb(coalesce(sefta_private.mark_number_text(v_old_entry -> 'score'), '-') || ' / '
                   || coalesce(sefta_private.mark_number_text(v_old_entry -> 'maxScore'), '-')),
          'null'::jsonb, 'حذف', v_teacher_name,
          coalesce(sefta_private.mark_number_text(v_old_entry -> 'score'), '-') || ' / '
            || coalesce(sefta_private.mark_number_text(v_old_entry -> 'maxScore'), '-'),
          'محذوفة');
      EXCEPTION WHEN OTHERS THEN
        RAISE WARNING 'Mark change log error: %', SQLERRM;
      END;
    END LOOP;
    CONTINUE WHEN jsonb_typeof(v_new -> v_list_key) <> 'array';
    FOR v_new_entry IN SELECT value FROM jsonb_array_elements(v_new -> v_list_key) LOOP
      SELECT o.value INTO v_old_entry
        FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_old -> v_list_key) = 'array' THEN v_old -> v_list_key
                                       ELSE '[]'::jsonb END) AS o(value)
       WHERE jsonb_typeof(o.value) = 'object'
         AND sefta_private.mark_entry_number(o.value) = sefta_private.mark_entry_number(v_new_entry)
       LIMIT 1;
      IF NOT FOUND THEN
        v_old_entry := NULL;
      END IF;
      CONTINUE WHEN v_old_entry IS NOT NULL AND v_old_entry = v_new_entry;
      v_changed := v_old_entry IS NOT NULL AND (
        coalesce(sefta_private.mark_number_text(v_old_entry -> 'score'), '') <> coalesce(sefta_private.mark_number_text(v_new_entry -> 'score'), '')
        OR coalesce(v_old_entry ->> 'status', 'graded') <> coalesce(v_new_entry ->> 'status', 'graded')
        OR coalesce(sefta_private.mark_number_text(v_old_entry -> 'maxScore'), '') <> coalesce(sefta_private.mark_number_text(v_new_entry -> 'maxScore'), ''));
      BEGIN
        IF v_changed THEN
          PERFORM sefta_private.mark_log_change(v_kind, v_school, v_student_id, v_student, v_assignment, v_subject,
            v_kind || sefta_private.mark_entry_number(v_new_entry),
            CASE WHEN v_kind = 'paper' THEN 'ورقة رقم ' ELSE 'كوز رقم ' END || sefta_private.mark_entry_number(v_new_entry),
            to_jsonb(coalesce(sefta_private.mark_number_text(v_old_entry -> 'score'), '-') || ' / '
                     || coalesce(sefta_private.mark_number_text(v_old_entry -> 'maxScore'), '-')),
            to_jsonb(coalesce(sefta_private.mark_number_text(v_new_entry -> 'score'), '-') || ' / '
                     || coalesce(sefta_private.mark_number_text(v_new_entry -> 'maxScore'), '-')),
            'استبدال', v_teacher_name,
            coalesce(sefta_private.mark_number_text(v_old_entry -> 'score'), '-') || ' / '
              || coalesce(sefta_private.mark_number_text(v_old_entry -> 'maxScore'), '-'),
            coalesce(sefta_private.mark_number_text(v_new_entry -> 'score'), '-') || ' / '
              || coalesce(sefta_private.mark_number_text(v_new_entry -> 'maxScore'), '-'));
        END IF;
        IF v_old_entry IS NULL OR v_changed THEN
          PERFORM sefta_private.mark_entry_notice(v_kind, v_school, v_student_id, v_student, v_assignment, v_subject,
                                                  v_new_entry, v_old_entry IS NOT NULL);
        END IF;
      EXCEPTION WHEN OTHERS THEN
        RAISE WARNING 'Mark notice error: %', SQLERRM;
      END;
    END LOOP;
  END LOOP;
  RETURN NEW;
END
$$;

-- The log is the server's: nobody writes it through the API (the administrator passes the table rules, not this).
CREATE OR REPLACE FUNCTION sefta_private.guard_grade_change_logs() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF current_user IN ('anon', 'authenticated') AND NOT sefta_private.is_super_admin() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'سجل تغيير الدرجات يكتبه الخادم فقط';
  END IF;
  RETURN NEW;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The exam committee's write

-- Writes exam marks of one marks document for the exam committee: an active examCommittee account whose
-- schools hold p_school_id; the student must be a live student of that school and the id must end in
-- "_" and the student's id; the patch holds only exam and derived keys, with whole numbers 0..100 or null
-- (level one of the level words or null); a null removes the key. teacherEditCounts is never touched.
-- The derived fields are then computed here from the stored exam marks (as on a teacher's write), so a cleared
-- mark never leaves a stale average or level behind. Every exam field whose value changes (entered, replaced or
-- removed) writes its grade_change_logs record and the supervisors' notices, named after the committee.
-- A missing document is created with the identity fields of p_meta once they are checked against the student's
-- stored record: its section must be a section of the student's school that stands for the student's class, and
-- the id the one that section, the subject (its id or its trimmed name) and the student make; the student's name
-- comes from the record. Answers {"documentId": id}.
CREATE OR REPLACE FUNCTION public.sefta_privileged_mark_write(p_mark_document_id text, p_school_id text, p_student_id text,
                                                             p_meta jsonb, p_marks_patch jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_allowed text[] := sefta_private.mark_exam_keys()
    || ARRAY['f1Month1Total', 'f1Month2Total', 'f2Month1Total', 'f2Month2Total', 'firstSemesterAverage',
             'secondSemesterAverage', 'annualPursuit', 'finalAverage'];
  v_student jsonb;
  v_doc jsonb;
  v_marks jsonb;
  v_key text;
  v_value jsonb;
  v_meta jsonb := coalesce(p_meta, '{}'::jsonb);
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_old_marks jsonb;
  v_old_value integer;
  v_new_value integer;
  v_subject text;
  v_profile jsonb;
  v_changer text;
  v_section text;
  v_student_section text;
  v_subject_name text;
  v_subject_id text;
  v_section_doc jsonb;
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'examCommittee'
     OR coalesce(p_school_id, '') = '' OR NOT p_school_id = ANY (sefta_private.caller_school_ids()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الدرجات من صلاحية اللجنة الامتحانية لهذه المدرسة فقط';
  END IF;
  IF coalesce(p_student_id, '') = '' OR coalesce(p_mark_document_id, '') = '' OR strpos(p_mark_document_id, '/') > 0
     OR length(p_mark_document_id) > 400 OR length(p_mark_document_id) <= length(p_student_id) + 1
     OR right(p_mark_document_id, length(p_student_id) + 1) <> '_' || p_student_id THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'رقم مستند الدرجات لا يطابق الطالب';
  END IF;
  SELECT st.data INTO v_student FROM public.sefta_documents st
   WHERE st.collection_path = 'students' AND st.document_id = p_student_id
     AND st.data ->> 'schoolId' = p_school_id
     AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     AND coalesce(st.data -> 'isDeleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_student IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'الطالب ليس من طلاب هذه المدرسة';
  END IF;
  IF p_marks_patch IS NULL OR jsonb_typeof(p_marks_patch) <> 'object' OR p_marks_patch = '{}'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا توجد درجات للحفظ';
  END IF;
  IF jsonb_typeof(v_meta) <> 'object' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات الطالب غير صالحة';
  END IF;
  FOR v_key, v_value IN SELECT key, value FROM jsonb_each(p_marks_patch) LOOP
    IF v_key = 'level' THEN
      IF jsonb_typeof(v_value) <> 'null' AND (jsonb_typeof(v_value) <> 'string'
         OR v_value #>> '{}' NOT IN ('ممتاز', 'جيد جداً', 'جيد', 'متوسط', 'مقبول', 'راسب')) THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'التقدير غير صالح';
      END IF;
    ELSIF NOT v_key = ANY (v_allowed) THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا يمكن تعديل هذا الحقل: ' || v_key;
    ELSIF jsonb_typeof(v_value) <> 'null' AND (jsonb_typeof(v_value) <> 'number'
          OR (v_value #>> '{}')::numeric <> trunc((v_value #>> '{}')::numeric)
          OR (v_value #>> '{}')::numeric NOT BETWEEN 0 AND 100) THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الدرجة يجب أن تكون عدداً صحيحاً بين 0 و 100: ' || v_key;
    END IF;
  END LOOP;

  SELECT d.data INTO v_doc FROM public.sefta_documents d
   WHERE d.collection_path = 'marks' AND d.document_id = p_mark_document_id
     AND jsonb_typeof(d.data) = 'object' AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_doc IS NOT NULL AND ((v_doc ? 'studentId' AND v_doc ->> 'studentId' IS DISTINCT FROM p_student_id)
                            OR (v_doc ? 'schoolId' AND v_doc ->> 'schoolId' IS DISTINCT FROM p_school_id)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مستند الدرجات لا يطابق الطالب';
  END IF;
  IF v_doc IS NULL THEN
    -- A new document is filed under a section of the student's own school that stands for the student's class
    -- (the student's section, or a subject section whose class it is; for a student of no section id, a section
    -- of that name), and under the id that section, the subject and the student make: identity fields from the
    -- request never place a mark in another school's or another class's section.
    v_section := sefta_private.trim_ws(coalesce(v_meta ->> 'sectionId', ''));
    v_student_section := sefta_private.trim_ws(coalesce(v_student ->> 'sectionId', ''));
    v_subject_name := sefta_private.trim_ws(coalesce(v_meta ->> 'subjectName', ''));
    v_subject_id := sefta_private.trim_ws(coalesce(v_meta ->> 'subjectId', ''));
    SELECT s.data INTO v_section_doc FROM public.sefta_documents s
     WHERE s.collection_path = 'sections' AND s.document_id = v_section AND s.data ->> 'schoolId' = p_school_id
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
    IF v_section = '' OR v_section_doc IS NULL
       OR NOT (v_section = v_student_section
               OR (v_student_section <> '' AND coalesce(v_section_doc ->> 'rosterSectionId', '') = v_student_section)
               OR (v_student_section = '' AND sefta_private.trim_ws(coalesce(v_student ->> 'sectionName', '')) <> ''
                   AND sefta_private.trim_ws(coalesce(v_section_doc ->> 'name', ''))
                       = sefta_private.trim_ws(coalesce(v_student ->> 'sectionName', ''))))
       OR NOT ((v_subject_name <> '' AND p_mark_document_id = v_section || '_' || v_subject_name || '_' || p_student_id)
               OR (v_subject_id <> '' AND p_mark_document_id = v_section || '_' || v_subject_id || '_' || p_student_id)) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'شعبة مستند الدرجات أو مادته لا تطابق سجل الطالب';
    END IF;
    v_doc := jsonb_build_object(
      'studentId', p_student_id,
      'studentName', coalesce(nullif(sefta_private.trim_ws(coalesce(v_student ->> 'fullName', '')), ''),
                              nullif(sefta_private.trim_ws(coalesce(v_meta ->> 'studentName', '')), ''), ''),
      'sectionId', v_section, 'subjectSectionId', v_section, 'subjectId', v_subject_id, 'subjectName', v_subject_name);
  END IF;
  v_old_marks := CASE WHEN jsonb_typeof(v_doc -> 'marks') = 'object' THEN v_doc -> 'marks' ELSE '{}'::jsonb END;
  v_marks := (v_old_marks - ARRAY(SELECT key FROM jsonb_each(p_marks_patch) WHERE jsonb_typeof(value) = 'null'))
             || jsonb_strip_nulls(p_marks_patch);
  v_marks := sefta_private.marks_recalculate(v_marks);
  v_doc := v_doc || jsonb_build_object('marks', v_marks, 'schoolId', p_school_id, 'updatedAt', v_now);

  INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
  VALUES ('marks/' || p_mark_document_id, 'marks', p_mark_document_id, v_doc, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;

  -- The change log of the committee's corrections (side effects never fail the write).
  v_subject := sefta_private.trim_ws(coalesce(nullif(v_doc ->> 'subjectName', ''), v_doc ->> 'subject',
                                              v_meta ->> 'subjectName', ''));
  v_profile := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_changer := 'اللجنة الامتحانية' || coalesce(' - ' || coalesce(
                 nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'fullName', '')), ''),
                 nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'name', '')), ''),
                 nullif(sefta_private.trim_ws(coalesce(v_profile ->> 'username', '')), '')), '');
  FOREACH v_key IN ARRAY sefta_private.mark_exam_keys() LOOP
    v_old_value := sefta_private.mark_whole(v_old_marks -> v_key);
    v_new_value := sefta_private.mark_whole(v_marks -> v_key);
    CONTINUE WHEN v_old_value IS NOT DISTINCT FROM v_new_value;
    BEGIN
      PERFORM sefta_private.mark_log_change('exam', p_school_id, p_student_id, v_student, '{}'::jsonb, v_subject,
        v_key, sefta_private.mark_exam_label(v_key), to_jsonb(v_old_value), to_jsonb(v_new_value),
        CASE WHEN v_new_value IS NULL THEN 'حذف' WHEN v_old_value IS NULL THEN 'إدخال' ELSE 'استبدال' END, v_changer,
        v_old_value::text, v_new_value::text);
    EXCEPTION WHEN OTHERS THEN
      RAISE WARNING 'Grade change log error: %', SQLERRM;
    END;
  END LOOP;
  RETURN jsonb_build_object('documentId', p_mark_document_id);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.mark_exam_keys(), sefta_private.mark_exam_label(text),
  sefta_private.mark_whole(jsonb), sefta_private.mark_mean(integer[]), sefta_private.mark_level(integer),
  sefta_private.marks_recalculate(jsonb), sefta_private.mark_number_text(jsonb), sefta_private.mark_entry_number(jsonb),
  sefta_private.caller_mark_assignment(text, text), sefta_private.mark_student_of(jsonb, text),
  sefta_private.caller_may_write_marks(text, jsonb), sefta_private.caller_marks_locked(),
  sefta_private.mark_push(text[], text, text, jsonb), sefta_private.mark_add_notice(jsonb),
  sefta_private.mark_holding(), sefta_private.mark_hold(text, jsonb), sefta_private.mark_held(text),
  sefta_private.mark_release_held(),
  sefta_private.mark_change_recipients(text, boolean),
  sefta_private.mark_log_change(text, text, text, jsonb, jsonb, text, text, text, jsonb, jsonb, text, text, text, text),
  sefta_private.mark_entry_notice(text, text, text, jsonb, jsonb, text, jsonb, boolean),
  sefta_private.require_mark_entries(jsonb, text), sefta_private.mark_typed_number_ok(jsonb, text),
  sefta_private.mark_entries_typed(jsonb), sefta_private.mark_document_live(text),
  sefta_private.guard_marks_write(), sefta_private.guard_grade_change_logs()
  FROM PUBLIC, anon;
-- The guard runs as the caller and calls every helper below (none is reachable over REST: schema sefta_private).
GRANT EXECUTE ON FUNCTION sefta_private.mark_exam_keys(), sefta_private.mark_exam_label(text),
  sefta_private.mark_whole(jsonb), sefta_private.mark_mean(integer[]), sefta_private.mark_level(integer),
  sefta_private.marks_recalculate(jsonb), sefta_private.mark_number_text(jsonb), sefta_private.mark_entry_number(jsonb),
  sefta_private.caller_mark_assignment(text, text), sefta_private.mark_student_of(jsonb, text),
  sefta_private.caller_may_write_marks(text, jsonb), sefta_private.caller_marks_locked(),
  sefta_private.mark_push(text[], text, text, jsonb), sefta_private.mark_add_notice(jsonb),
  sefta_private.mark_holding(), sefta_private.mark_hold(text, jsonb), sefta_private.mark_held(text),
  sefta_private.mark_release_held(),
  sefta_private.mark_change_recipients(text, boolean),
  sefta_private.mark_log_change(text, text, text, jsonb, jsonb, text, text, text, jsonb, jsonb, text, text, text, text),
  sefta_private.mark_entry_notice(text, text, text, jsonb, jsonb, text, jsonb, boolean),
  sefta_private.require_mark_entries(jsonb, text), sefta_private.mark_typed_number_ok(jsonb, text),
  sefta_private.mark_entries_typed(jsonb), sefta_private.mark_document_live(text)
  TO authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.sefta_privileged_mark_write(text, text, text, jsonb, jsonb) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_privileged_mark_write(text, text, text, jsonb, jsonb) TO authenticated;

DROP TRIGGER IF EXISTS sefta_documents_marks_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_marks_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'marks')
  EXECUTE FUNCTION sefta_private.guard_marks_write();

DROP TRIGGER IF EXISTS sefta_documents_grade_change_logs_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_grade_change_logs_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'grade_change_logs')
  EXECUTE FUNCTION sefta_private.guard_grade_change_logs();

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_marks_read_student ON public.sefta_documents;
CREATE POLICY sefta_marks_read_student ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'marks'
         AND data ->> 'studentId' = (SELECT sefta_private.caller_student_id())
         AND NOT (SELECT sefta_private.caller_marks_locked()));

DROP POLICY IF EXISTS sefta_marks_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_marks_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'marks'
         AND (SELECT sefta_private.caller_role()) = 'teacher'
         AND (data ->> 'subjectSectionId' = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[])));

DROP POLICY IF EXISTS sefta_marks_read_school ON public.sefta_documents;
CREATE POLICY sefta_marks_read_school ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'marks'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_exam_staff_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_marks_insert_teacher ON public.sefta_documents;
CREATE POLICY sefta_marks_insert_teacher ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'marks' AND sefta_private.caller_may_write_marks(document_id, data));

DROP POLICY IF EXISTS sefta_marks_update_teacher ON public.sefta_documents;
CREATE POLICY sefta_marks_update_teacher ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'marks' AND (SELECT sefta_private.caller_role()) = 'teacher'
         AND data ->> 'subjectSectionId' = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[]))
  WITH CHECK (collection_path = 'marks' AND sefta_private.caller_may_write_marks(document_id, data));

-- A student's move (the guard lets only the section fields change; an upsert's proposed row must pass the insert
-- rule too, the guard refuses a new document).
DROP POLICY IF EXISTS sefta_marks_insert_mover ON public.sefta_documents;
CREATE POLICY sefta_marks_insert_mover ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'marks' AND sefta_private.caller_keeps_students_of(data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_marks_update_mover ON public.sefta_documents;
CREATE POLICY sefta_marks_update_mover ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'marks' AND sefta_private.caller_keeps_students_of(data ->> 'schoolId'))
  WITH CHECK (collection_path = 'marks' AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND sefta_private.caller_keeps_students_of(data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_grade_change_logs_read ON public.sefta_documents;
CREATE POLICY sefta_grade_change_logs_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'grade_change_logs'
         AND (data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_exam_staff_school_ids())::text[])
              OR data ->> 'teacherUid' = (SELECT sefta_private.caller_teacher_uid())));

DROP POLICY IF EXISTS sefta_mark_notices_read_own ON public.sefta_documents;
CREATE POLICY sefta_mark_notices_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'notifications'
         AND data ->> 'type' IN ('paperMark', 'quizMark', 'gradeChange')
         AND data ->> 'userUid' = (SELECT auth.uid()::text));
