-- A teacher's save of one marks sheet in one request: sefta_marks_save_v1.
--
-- The sheets used to send a read, a merge and a read again for every changed student, one after the other. This
-- procedure does the whole save of one subject section in one transaction, as the caller (SECURITY INVOKER): every
-- document is written by the same INSERT … ON CONFLICT the document layer's merge sends, so the rules of the marks
-- (the row rules on marks documents and the guard trigger of 10_marks_rules.sql: the caller's assignment, the
-- student of its class, the edit limit with the server's counts, the derived fields, the entry checks, the change
-- log "سجل تغييرات الدرجات" and the notices) judge each document exactly as they judge a single write.
--
-- p_subject_section_id, p_subject_name: the subject section and subject of the sheet (the first two parts of every
--   document id; the caller must hold that assignment).
-- p_list: 'marks' (the exam sheet), 'paperMarks' or 'quizzes'.
-- p_key: the exam field of an exam save (f1Month1 … finalExam).
-- p_number: the paper's or quiz's number of a paper or quiz save.
-- p_changes: the students in list order, each {studentId, studentName, value} for an exam save (value a whole
--   number 0..100, or null to clear the field) or {studentId, studentName, entry} for a paper or quiz save (entry
--   the new entry of number p_number, or null to remove that entry; a student holding no such entry is skipped).
--
-- Each document is built on what is stored when the save runs (locked for the transaction, so a change someone
-- else made after the sheet was loaded is kept, never overwritten): the exam field is set or removed in the stored
-- marks map; the entry of the number is replaced in the stored list (keeping its createdAt), the list sorted by
-- number. An exam save in which any student's field is locked by the edit limit is refused as a whole, naming every
-- such student, before anything is written. Any refusal undoes the whole save.
-- Answers {"documents": [rows as the document table holds them after the save]}.
CREATE OR REPLACE FUNCTION public.sefta_marks_save_v1(p_subject_section_id text, p_subject_name text, p_list text,
                                                     p_key text, p_number integer, p_changes jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY INVOKER SET search_path = '' AS $$
DECLARE
  v_section text := coalesce(p_subject_section_id, '');
  v_subject text := sefta_private.trim_ws(coalesce(p_subject_name, ''));
  v_change jsonb;
  v_student text;
  v_name text;
  v_doc_id text;
  v_path text;
  v_stored jsonb;
  v_marks jsonb;
  v_value jsonb;
  v_entry jsonb;
  v_old_entry jsonb;
  v_created jsonb;
  v_list jsonb;
  v_data jsonb;
  v_blocked text[] := '{}';
  v_paths text[];
  v_held jsonb;
  v_writes jsonb := '[]'::jsonb;
  v_updates jsonb;
  v_rows jsonb := '[]'::jsonb;
  v_now timestamptz := clock_timestamp();
  v_read_keys text[] := ARRAY['_documentId', '_collectionPath', '_path', '_createdAt', '_updatedAt'];
BEGIN
  IF auth.uid() IS NULL OR sefta_private.caller_mark_assignment(v_section, v_subject) IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه الشعبة أو هذا الطالب ليس من الشعب المرتبطة بك';
  END IF;
  IF strpos(v_section, '/') > 0 OR strpos(v_subject, '/') > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'رقم مستند الدرجات غير صالح';
  END IF;
  IF p_list IS NULL OR p_list NOT IN ('marks', 'paperMarks', 'quizzes') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الدرجات غير صالح';
  END IF;
  IF p_list = 'marks' AND (p_key IS NULL OR NOT p_key = ANY (sefta_private.mark_exam_keys())) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الدرجة غير صالح';
  END IF;
  IF p_list <> 'marks' AND (p_number IS NULL OR p_number < 1 OR p_number > 999999) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'رقم الورقة أو الكوز غير صالح';
  END IF;
  IF p_changes IS NULL OR jsonb_typeof(p_changes) <> 'array' OR jsonb_array_length(p_changes) = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا توجد تغييرات للحفظ.';
  END IF;
  IF jsonb_array_length(p_changes) > 2000
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(p_changes) c(value)
                 WHERE jsonb_typeof(c.value) <> 'object' OR jsonb_typeof(c.value -> 'studentId') IS DISTINCT FROM 'string'
                    OR c.value ->> 'studentId' = '' OR strpos(c.value ->> 'studentId', '/') > 0)
     OR (SELECT count(DISTINCT c.value ->> 'studentId') FROM jsonb_array_elements(p_changes) c(value))
        <> jsonb_array_length(p_changes) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الطلاب غير صالحة';
  END IF;

  -- Every document of the save is locked for the transaction, in one order (a document not written yet as well:
  -- a row lock alone would lock nothing there), and the stored rows are locked against plain writes and read, all in
  -- a few statements whatever the number of students (each statement pays the row rules' setup once).
  v_paths := ARRAY(SELECT 'marks/' || v_section || '_' || v_subject || '_' || (c.value ->> 'studentId')
                     FROM jsonb_array_elements(p_changes) WITH ORDINALITY c(value, ord) ORDER BY c.ord);
  PERFORM pg_advisory_xact_lock(hashtextextended(x.p, 0)) FROM (SELECT p FROM unnest(v_paths) p ORDER BY p) x;
  SELECT coalesce(jsonb_object_agg(x.path, x.data), '{}'::jsonb) INTO v_held
    FROM (SELECT d.path, d.data FROM public.sefta_documents d WHERE d.path = ANY (v_paths) ORDER BY d.path FOR UPDATE) x
   WHERE jsonb_typeof(x.data) = 'object' AND coalesce(x.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;

  -- The notices and pushes of the documents are held and written together once every document is written.
  PERFORM set_config('sefta.marks_hold', 'on', true);
  PERFORM set_config('sefta.marks_held_notices', '', true);
  PERFORM set_config('sefta.marks_held_pushes', '', true);

  -- The edit limit of an exam save, judged for everybody before anything is written.
  IF p_list = 'marks' THEN
    FOR v_change IN SELECT c.value FROM jsonb_array_elements(p_changes) c(value) LOOP
      v_name := coalesce(nullif(sefta_private.trim_ws(coalesce(v_change ->> 'studentName', '')), ''), 'طالب');
      v_value := CASE WHEN jsonb_typeof(v_change -> 'value') = 'null' THEN NULL ELSE v_change -> 'value' END;
      IF v_value IS NOT NULL AND (jsonb_typeof(v_value) <> 'number'
                                  OR (v_value #>> '{}')::numeric <> trunc((v_value #>> '{}')::numeric)
                                  OR (v_value #>> '{}')::numeric NOT BETWEEN 0 AND 100) THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'درجة ' || v_name || ' يجب أن تكون عدداً صحيحاً بين 0 و 100.';
      END IF;
      v_marks := v_held #> ARRAY['marks/' || v_section || '_' || v_subject || '_' || (v_change ->> 'studentId'), 'marks'];
      IF jsonb_typeof(v_marks) = 'object' AND v_marks ? p_key AND jsonb_typeof(v_marks -> p_key) <> 'null'
         AND sefta_private.mark_whole(v_marks -> p_key) IS DISTINCT FROM (v_value #>> '{}')::numeric::integer
         AND coalesce(sefta_private.mark_whole(v_marks #> ARRAY['teacherEditCounts', p_key]), 0) >= 2 THEN
        v_blocked := v_blocked || v_name;
      END IF;
    END LOOP;
    IF cardinality(v_blocked) > 0 THEN
      RAISE EXCEPTION USING ERRCODE = '42501',
        MESSAGE = 'التعديل مقفول بعد محاولتين للطلاب: ' || array_to_string(v_blocked, '، ')
                  || '. التعديل الثالث يكون من اللجنة الامتحانية أو المتابعة.';
    END IF;
  END IF;

  FOR v_change IN SELECT c.value FROM jsonb_array_elements(p_changes) WITH ORDINALITY c(value, ord) ORDER BY c.ord LOOP
    v_student := v_change ->> 'studentId';
    v_name := coalesce(nullif(sefta_private.trim_ws(coalesce(v_change ->> 'studentName', '')), ''), 'طالب');
    v_doc_id := v_section || '_' || v_subject || '_' || v_student;
    v_path := 'marks/' || v_doc_id;
    v_stored := v_held -> v_path;
    v_data := jsonb_build_object('studentId', v_student, 'studentName', v_name, 'sectionId', v_section,
                                 'subjectSectionId', v_section, 'subjectName', v_subject);
    IF p_list = 'marks' THEN
      v_marks := CASE WHEN jsonb_typeof(v_stored -> 'marks') = 'object' THEN v_stored -> 'marks' ELSE '{}'::jsonb END;
      v_value := CASE WHEN jsonb_typeof(v_change -> 'value') = 'null' THEN NULL ELSE v_change -> 'value' END;
      v_marks := CASE WHEN v_value IS NULL THEN v_marks - p_key ELSE v_marks || jsonb_build_object(p_key, v_value) END;
      v_data := v_data || jsonb_build_object('marks', v_marks);
    ELSE
      v_entry := CASE WHEN jsonb_typeof(v_change -> 'entry') = 'null' THEN NULL ELSE v_change -> 'entry' END;
      IF v_entry IS NOT NULL AND (jsonb_typeof(v_entry) <> 'object' OR sefta_private.mark_entry_number(v_entry) <> p_number) THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الدرجات غير صالحة للطالب ' || v_name;
      END IF;
      v_old_entry := NULL;
      SELECT o.value INTO v_old_entry
        FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_stored -> p_list) = 'array' THEN v_stored -> p_list
                                       ELSE '[]'::jsonb END) WITH ORDINALITY AS o(value, ord)
       WHERE jsonb_typeof(o.value) = 'object' AND sefta_private.mark_entry_number(o.value) = p_number
       ORDER BY o.ord LIMIT 1;
      CONTINUE WHEN v_entry IS NULL AND v_old_entry IS NULL;   -- nothing of that number to remove
      IF v_entry IS NOT NULL THEN
        v_created := v_old_entry -> 'createdAt';
        IF v_created IS NULL OR jsonb_typeof(v_created) = 'null' THEN
          v_created := coalesce(v_entry -> 'updatedAt', to_jsonb(sefta_private.iso_utc_text(v_now)));
        END IF;
        v_entry := v_entry || jsonb_build_object('createdAt', v_created);
      END IF;
      SELECT coalesce(jsonb_agg(x.value ORDER BY x.n, x.ord), '[]'::jsonb) INTO v_list
        FROM (SELECT o.value, sefta_private.mark_entry_number(o.value) AS n, o.ord
                FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_stored -> p_list) = 'array' THEN v_stored -> p_list
                                               ELSE '[]'::jsonb END) WITH ORDINALITY AS o(value, ord)
               WHERE jsonb_typeof(o.value) = 'object' AND o.value <> '{}'::jsonb
                 AND sefta_private.mark_entry_number(o.value) <> p_number
              UNION ALL
              SELECT v_entry, p_number, 0 WHERE v_entry IS NOT NULL) x;
      -- The author of a paper or quiz save: the guard writes the session's teacher under these keys.
      v_data := v_data || jsonb_build_object(p_list, v_list, 'teacherUid', '', 'teacherName', '');
    END IF;

    v_writes := v_writes || jsonb_build_array(jsonb_build_object('path', v_path, 'id', v_doc_id, 'data', v_data,
                                                                 'stored', v_stored IS NOT NULL));
  END LOOP;

  -- One statement writes them all, as the document layer's merge write writes one, and the rules judge each row as
  -- they judge a single write (the first refusal ends the save): a stored document is updated (its rules run once,
  -- as an update), one not stored yet is inserted.
  IF jsonb_array_length(v_writes) > 0 THEN
    SELECT coalesce(jsonb_object_agg(w.value ->> 'path', w.value -> 'data'), '{}'::jsonb) INTO v_updates
      FROM jsonb_array_elements(v_writes) AS w(value) WHERE w.value -> 'stored' = 'true'::jsonb;
    WITH writes AS (
      SELECT w.value ->> 'path' AS path, w.value ->> 'id' AS id, w.value -> 'data' AS data, (w.value -> 'stored') = 'true'::jsonb AS stored,
             w.ord
        FROM jsonb_array_elements(v_writes) WITH ORDINALITY AS w(value, ord)
    ), updated AS (
      -- By the key alone (a join could walk the whole table with the row rules on every row).
      UPDATE public.sefta_documents AS d
         SET data = (d.data - v_read_keys) || (v_updates -> d.path), updated_at = v_now
       WHERE d.path = ANY (ARRAY(SELECT jsonb_object_keys(v_updates)))
      RETURNING d.path, jsonb_build_object('path', d.path, 'collection_path', d.collection_path, 'document_id', d.document_id,
                                           'data', d.data, 'created_at', d.created_at, 'updated_at', d.updated_at) AS row
    ), inserted AS (
      INSERT INTO public.sefta_documents AS d (path, collection_path, document_id, data, updated_at)
      SELECT writes.path, 'marks', writes.id, writes.data, v_now FROM writes WHERE NOT writes.stored ORDER BY writes.ord
      ON CONFLICT (path) DO UPDATE
         SET data = CASE
                      WHEN jsonb_typeof(d.data) <> 'object' OR d.data -> '_deleted' = 'true'::jsonb THEN EXCLUDED.data
                      ELSE (d.data - v_read_keys) || EXCLUDED.data
                    END,
             updated_at = EXCLUDED.updated_at
      RETURNING d.path, jsonb_build_object('path', d.path, 'collection_path', d.collection_path, 'document_id', d.document_id,
                                           'data', d.data, 'created_at', d.created_at, 'updated_at', d.updated_at) AS row
    )
    SELECT coalesce(jsonb_agg(x.row ORDER BY array_position(v_paths, x.path)), '[]'::jsonb) INTO v_rows
      FROM (SELECT * FROM updated UNION ALL SELECT * FROM inserted) x;
    IF jsonb_array_length(v_rows) <> jsonb_array_length(v_writes) THEN
      RAISE EXCEPTION USING ERRCODE = '40001', MESSAGE = 'تغيّرت الدرجات أثناء الحفظ، أعد المحاولة';
    END IF;
  END IF;
  PERFORM sefta_private.mark_release_held();
  RETURN jsonb_build_object('documents', v_rows);
END
$$;

REVOKE ALL ON FUNCTION public.sefta_marks_save_v1(text, text, text, text, integer, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_marks_save_v1(text, text, text, text, integer, jsonb) TO authenticated;
