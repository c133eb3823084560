-- Access rules of the school's academic structure: collections grades (grades/<store-made id>: one header
-- document per grade level and one row per subject of it) and sections (sections/<store-made id>: the
-- classes of a grade, and the per-subject copies of a class under which a subject's records are filed).
--
-- Reading:  the school's managers, the accounts department (founders included), monitors, reception,
--           exam committees and students read the grades and sections of their own schools; a teacher
--           reads only what their assignments name: the subject rows they teach, the headers of those
--           grades, the sections of their assignments (and the subject sections that stand for them) and
--           the class of each assignment found by its school, grade name and section name. The system
--           administrator reads all (10_documents). Nobody reads before sign-in (anon has no rights): the
--           grade ordering works without the creation ranks until someone signs in.
-- Writing:  the school's managers (role manager, for their own schools) and the system administrator:
--           both the record as stored and the record as written must lie in one of the caller's schools.
--           A subject name never holds "/" (it would read as a sub-collection in the ids made from it).
-- Deleting: nobody deletes directly but the system administrator. A manager deletes a subject or grade
--           with sefta_delete_grade_cascade_v1 and a section with sefta_delete_section_v1: each deletes the
--           records filed under the sections in one transaction, and refuses while a section still holds
--           students (their records carry the tuition accounts). A soft-delete mark (_deleted) is refused
--           in a manager's write for the same reason.
-- Teachers: write nothing directly. sefta_teacher_subject_section_v1 makes (or reuses) the teacher's
--           subject section of one of their assignments and moves the matching entries of the teacher's
--           own assignments onto it: it changes sectionId and rosterSectionId of existing entries only.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- The key that names a grade of a school, or a class of a grade: the parts trimmed, joined by U+001F.
CREATE OR REPLACE FUNCTION sefta_private.structure_key(VARIADIC p_parts text[]) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT array_to_string(ARRAY(SELECT sefta_private.trim_ws(p) FROM unnest(p_parts) AS p), chr(31))
$$;

-- The schools whose structure the caller writes: an active manager's own schools, none for everyone else. The
-- rules test a row against it as one value per statement (school = ANY ((SELECT caller_structure_schools())));
-- a test per row through caller_writes_structure_of read the caller for every row of a timetable. Its twin
-- takes the caller as a value (see 10_documents/10_rule_helpers.sql).
CREATE OR REPLACE FUNCTION sefta_private.caller_structure_schools_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN sefta_private.caller_is_active_of(p_caller) AND sefta_private.caller_role_of(p_caller) = 'manager'
              THEN sefta_private.caller_school_ids_of(p_caller) ELSE '{}'::text[] END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_structure_schools() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_structure_schools_of(v_caller);
END
$$;

-- True when the caller writes the structure of this school: an active manager whose schools include it (the
-- school ids of a profile never include the empty text).
CREATE OR REPLACE FUNCTION sefta_private.caller_writes_structure_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> ''
     AND p_school_id = ANY (sefta_private.caller_structure_schools());
END
$$;

-- The schoolId of the live grades or sections row at a path, or null (see the merge rules below).
CREATE OR REPLACE FUNCTION sefta_private.structure_stored_school(p_path text) RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text;
BEGIN
  SELECT d.data ->> 'schoolId' INTO v_school
    FROM public.sefta_documents d
   WHERE d.path = p_path AND d.collection_path IN ('grades', 'sections')
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  RETURN v_school;
END
$$;

-- The map entries of a teacher caller's assignments ('[]' for every other caller).
CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_assignments_of(p_caller sefta_private.caller) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_profile jsonb;
BEGIN
  IF (p_caller).uid IS NULL OR sefta_private.caller_role_of(p_caller) <> 'teacher' THEN
    RETURN '[]'::jsonb;
  END IF;
  v_profile := coalesce((p_caller).profile, '{}'::jsonb);
  IF jsonb_typeof(v_profile -> 'assignments') <> 'array' THEN
    RETURN '[]'::jsonb;
  END IF;
  RETURN coalesce((SELECT jsonb_agg(a.value) FROM jsonb_array_elements(v_profile -> 'assignments') AS a(value)
                    WHERE jsonb_typeof(a.value) = 'object'), '[]'::jsonb);
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_assignments() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_teacher_assignments_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_teacher_assignments_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- The subject rows a teacher's assignments name (their gradeId).
CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_grade_ids_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN coalesce((SELECT array_agg(DISTINCT a.value ->> 'gradeId')
                     FROM jsonb_array_elements(sefta_private.caller_teacher_assignments_of(p_caller)) AS a(value)
                    WHERE jsonb_typeof(a.value -> 'gradeId') = 'string' AND a.value ->> 'gradeId' <> ''), '{}');
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_grade_ids() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_teacher_grade_ids_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_teacher_grade_ids_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- The grades a teacher teaches in, as keys of (school, grade name): the assignment's gradeName and the name
-- of the subject row it names.
CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_grade_keys_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_assignments jsonb := sefta_private.caller_teacher_assignments_of(p_caller);
BEGIN
  RETURN coalesce((SELECT array_agg(DISTINCT k) FROM (
      SELECT sefta_private.structure_key(a.value ->> 'schoolId', a.value ->> 'gradeName') AS k
        FROM jsonb_array_elements(v_assignments) AS a(value)
       WHERE coalesce(a.value ->> 'schoolId', '') <> '' AND coalesce(a.value ->> 'gradeName', '') <> ''
      UNION
      SELECT sefta_private.structure_key(g.data ->> 'schoolId', g.data ->> 'name')
        FROM public.sefta_documents g
       WHERE g.collection_path = 'grades'
         AND g.document_id IN (SELECT a.value ->> 'gradeId' FROM jsonb_array_elements(v_assignments) AS a(value))
         AND coalesce(g.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
    ) AS keys WHERE k IS NOT NULL), '{}');
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_grade_keys() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_teacher_grade_keys_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_teacher_grade_keys_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- The classes a teacher teaches, as keys of (school, grade name, section name).
CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_class_keys_of(p_caller sefta_private.caller) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN coalesce((SELECT array_agg(DISTINCT sefta_private.structure_key(a.value ->> 'schoolId', a.value ->> 'gradeName',
                                                                         a.value ->> 'sectionName'))
                     FROM jsonb_array_elements(sefta_private.caller_teacher_assignments_of(p_caller)) AS a(value)
                    WHERE coalesce(a.value ->> 'schoolId', '') <> '' AND coalesce(a.value ->> 'gradeName', '') <> ''
                      AND sefta_private.trim_ws(a.value ->> 'sectionName') <> ''), '{}');
END
$$;

CREATE OR REPLACE FUNCTION sefta_private.caller_teacher_class_keys() RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_caller sefta_private.caller := sefta_private.current_caller();
BEGIN
  RETURN sefta_private.caller_teacher_class_keys_of(v_caller);
END
$$;
-- The twin takes any caller as a value: the helper above and the realtime server call it, never an API role.
REVOKE EXECUTE ON FUNCTION sefta_private.caller_teacher_class_keys_of(sefta_private.caller) FROM PUBLIC, anon, authenticated, service_role;

-- True for a grade header (isGradeHeader true, or no subject).
CREATE OR REPLACE FUNCTION sefta_private.grade_is_header(p_data jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT p_data -> 'isGradeHeader' = 'true'::jsonb OR sefta_private.trim_ws(coalesce(p_data ->> 'subject', '')) = ''
$$;

-- The caller may run the cascade deletes and the section changes of this school: its manager, or the system
-- administrator.
CREATE OR REPLACE FUNCTION sefta_private.require_structure_writer(p_school_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT (sefta_private.is_super_admin() OR sefta_private.caller_writes_structure_of(p_school_id)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة الصفوف والشعب من صلاحية مدير المدرسة فقط';
  END IF;
END
$$;

-- Refuses while one of the given sections still holds students: a student's record carries their tuition
-- account, which must not go with a class.
CREATE OR REPLACE FUNCTION sefta_private.refuse_sections_with_students(p_section_ids text[], p_what text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_name text;
  v_count bigint;
BEGIN
  SELECT coalesce(nullif(sefta_private.trim_ws(s.data ->> 'name'), ''), s.document_id), count(*)
    INTO v_name, v_count
    FROM public.sefta_documents st
    JOIN public.sefta_documents s ON s.collection_path = 'sections' AND s.document_id = st.data ->> 'sectionId'
   WHERE st.collection_path = 'students'
     AND st.data ->> 'sectionId' = ANY (p_section_ids)
     AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   GROUP BY s.document_id, s.data
   ORDER BY s.document_id
   LIMIT 1;
  IF v_count > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '23503',
      MESSAGE = format('لا يمكن حذف %s لأن الشعبة "%s" ما زالت تضم %s من الطلاب. انقل الطلاب إلى شعبة أخرى أو احذفهم منها أولاً.',
                       p_what, v_name, v_count);
  END IF;
END
$$;

-- Deletes every record of students' work filed under the given sections (marks, attendance, behaviour
-- notes), soft-deleted ones included. Answers the number of records deleted.
CREATE OR REPLACE FUNCTION sefta_private.delete_section_records(p_section_ids text[]) RETURNS bigint
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_count bigint;
BEGIN
  DELETE FROM public.sefta_documents d
   WHERE d.collection_path IN ('marks', 'attendance', 'behavior_notes')
     AND d.data ->> 'sectionId' = ANY (p_section_ids);
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- Deletes a grades document (a subject row, as the grades page does, or a header) with the sections whose
-- gradeId it is and the marks, attendance and behaviour notes filed under them, all in one transaction.
-- Refused while one of those sections holds students. Answers {sections, records}.
CREATE OR REPLACE FUNCTION public.sefta_delete_grade_cascade_v1(p_grade_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(p_grade_id);
  v_grade jsonb;
  v_sections text[];
  v_records bigint;
BEGIN
  IF v_id = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المستند غير صالح.';
  END IF;
  SELECT d.data INTO v_grade FROM public.sefta_documents d
   WHERE d.collection_path = 'grades' AND d.document_id = v_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_grade IS NULL THEN
    IF NOT sefta_private.is_super_admin() AND sefta_private.caller_role() <> 'manager' THEN
      PERFORM sefta_private.require_structure_writer(NULL);
    END IF;
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الصف أو المادة غير موجودة، ربما حذفت من قبل';
  END IF;
  PERFORM sefta_private.require_structure_writer(v_grade ->> 'schoolId');

  SELECT coalesce(array_agg(s.document_id ORDER BY s.document_id), '{}') INTO v_sections
    FROM public.sefta_documents s
   WHERE s.collection_path = 'sections' AND s.data ->> 'gradeId' = v_id;
  PERFORM sefta_private.refuse_sections_with_students(v_sections,
            CASE WHEN sefta_private.grade_is_header(v_grade) THEN 'الصف' ELSE 'المادة' END);

  v_records := sefta_private.delete_section_records(v_sections);
  DELETE FROM public.sefta_documents s WHERE s.collection_path = 'sections' AND s.document_id = ANY (v_sections);
  DELETE FROM public.sefta_documents g WHERE g.collection_path = 'grades' AND g.document_id = v_id;
  RETURN jsonb_build_object('sections', cardinality(v_sections), 'records', v_records);
END
$$;

-- Deletes a section with the marks, attendance and behaviour notes filed under its id, in one transaction.
-- Refused while the section holds students. Subject sections that stand for it, and their records, stay.
-- Answers {records}.
CREATE OR REPLACE FUNCTION public.sefta_delete_section_v1(p_section_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(p_section_id);
  v_section jsonb;
  v_records bigint;
BEGIN
  IF v_id = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف المستند غير صالح.';
  END IF;
  SELECT d.data INTO v_section FROM public.sefta_documents d
   WHERE d.collection_path = 'sections' AND d.document_id = v_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_section IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الشعبة غير موجودة، ربما حذفت من قبل';
  END IF;
  PERFORM sefta_private.require_structure_writer(v_section ->> 'schoolId');
  PERFORM sefta_private.refuse_sections_with_students(ARRAY[v_id], 'الشعبة');
  v_records := sefta_private.delete_section_records(ARRAY[v_id]);
  DELETE FROM public.sefta_documents s WHERE s.collection_path = 'sections' AND s.document_id = v_id;
  RETURN jsonb_build_object('records', v_records);
END
$$;

-- Numbers the given sections 0, 1, 2 … in the order given (their sortOrder), in one transaction: the list
-- a manager sees after moving one of its sections. Every id must be a live section of a school the caller
-- manages. Answers the number of sections written.
CREATE OR REPLACE FUNCTION public.sefta_reorder_sections_v1(p_section_ids jsonb) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_ids text[];
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_school text;
  v_found integer;
BEGIN
  IF p_section_ids IS NULL OR jsonb_typeof(p_section_ids) <> 'array' OR jsonb_array_length(p_section_ids) > 500
     OR EXISTS (SELECT 1 FROM jsonb_array_elements(p_section_ids) e WHERE jsonb_typeof(e) <> 'string') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الشعب غير صالحة';
  END IF;
  v_ids := ARRAY(SELECT jsonb_array_elements_text(p_section_ids));
  IF cardinality(v_ids) <> (SELECT count(DISTINCT x) FROM unnest(v_ids) x) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة الشعب غير صالحة';
  END IF;
  v_found := 0;
  FOR v_school IN
    SELECT d.data ->> 'schoolId' FROM public.sefta_documents d
     WHERE d.collection_path = 'sections' AND d.document_id = ANY (v_ids)
       AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     ORDER BY d.path
       FOR UPDATE
  LOOP
    PERFORM sefta_private.require_structure_writer(v_school);
    v_found := v_found + 1;
  END LOOP;
  IF v_found <> cardinality(v_ids) THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'إحدى الشعب غير موجودة، ربما حذفت من قبل';
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('sortOrder', o.ord - 1, 'updatedAt', v_now), updated_at = clock_timestamp()
    FROM unnest(v_ids) WITH ORDINALITY AS o(id, ord)
   WHERE d.collection_path = 'sections' AND d.document_id = o.id;
  RETURN v_found;
END
$$;

-- Gives a section a new name and carries it (sectionName) into the students, marks, attendance and
-- behaviour notes filed under the section, in one transaction. Answers the number of those records.
CREATE OR REPLACE FUNCTION public.sefta_rename_section_v1(p_section_id text, p_name text) RETURNS integer
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.trim_ws(p_section_id);
  v_name text := sefta_private.trim_ws(p_name);
  v_section jsonb;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_count integer;
BEGIN
  IF v_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اكتب اسم الشعبة أولاً';
  END IF;
  IF char_length(v_name) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم الشعبة أطول من المسموح';
  END IF;
  SELECT d.data INTO v_section FROM public.sefta_documents d
   WHERE d.collection_path = 'sections' AND d.document_id = v_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_section IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الشعبة غير موجودة، ربما حذفت من قبل';
  END IF;
  PERFORM sefta_private.require_structure_writer(v_section ->> 'schoolId');
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('name', v_name, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE d.collection_path = 'sections' AND d.document_id = v_id;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('sectionName', v_name, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE d.collection_path IN ('students', 'marks', 'attendance', 'behavior_notes')
     AND d.data ->> 'sectionId' = v_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

-- The teacher's subject section of one of their assignments (a subject of grade row p_grade_id taught in the
-- class p_section_name of p_roster_section_id): the one the assignment already points to, else the first
-- subject section of that class and subject, else a new one; there is one per class and subject. The
-- caller's assignment entries of that grade row, section name and subject (and school, when p_school_id is
-- given) are moved onto it: their sectionId becomes its id and their rosterSectionId the class. Nothing
-- else of the assignments changes. Answers the subject section's id.
CREATE OR REPLACE FUNCTION public.sefta_teacher_subject_section_v1(p_grade_id text, p_section_name text, p_subject text,
                                                                  p_school_id text, p_roster_section_id text)
RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_grade_id text := coalesce(p_grade_id, '');
  v_section_name text := sefta_private.trim_ws(p_section_name);
  v_subject text := sefta_private.trim_ws(p_subject);
  v_school_filter text := sefta_private.trim_ws(p_school_id);
  v_roster text := sefta_private.trim_ws(p_roster_section_id);
  v_grade jsonb;
  v_grade_subject text;
  v_school text;
  v_profile jsonb;
  v_entry jsonb;
  v_stored_name text;
  v_existing text;
  v_id text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
  v_counter integer := 0;
  v_matches integer;
BEGIN
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'teacher' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'فتح شعب المادة من صلاحية المدرس المرتبط بها فقط';
  END IF;
  IF v_roster = '' OR v_section_name = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا توجد قائمة طلاب لهذه الشعبة بعد';
  END IF;
  SELECT d.data INTO v_grade FROM public.sefta_documents d
   WHERE d.collection_path = 'grades' AND d.document_id = v_grade_id
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_grade := coalesce(v_grade, '{}'::jsonb);
  v_grade_subject := coalesce(v_grade ->> 'subject', '');

  -- The caller's record, locked: a manager's change of the assignments waits for this one (and the other
  -- way round), so neither is lost.
  SELECT d.data INTO v_profile FROM public.sefta_documents d
   WHERE d.collection_path = 'users' AND d.document_id = v_uid FOR UPDATE;
  IF jsonb_typeof(v_profile -> 'assignments') <> 'array' THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه الشعبة ليست من الشعب المرتبطة بك';
  END IF;

  -- The matching entries: same grade row, section name and subject (the entry's own subject, else the grade
  -- row's), and the same school when one is given.
  SELECT count(*), min(e.value ->> 'schoolId'), min(e.value ->> 'sectionName'),
         (array_agg(e.value ->> 'sectionId' ORDER BY e.ord))[1]
    INTO v_matches, v_school, v_stored_name, v_existing
    FROM jsonb_array_elements(v_profile -> 'assignments') WITH ORDINALITY AS e(value, ord)
   WHERE jsonb_typeof(e.value) = 'object'
     AND coalesce(e.value ->> 'gradeId', '') = v_grade_id
     AND sefta_private.trim_ws(e.value ->> 'sectionName') = v_section_name
     AND sefta_private.trim_ws(CASE WHEN e.value ? 'subject' THEN e.value ->> 'subject' ELSE v_grade_subject END) = v_subject
     AND (v_school_filter = '' OR sefta_private.trim_ws(e.value ->> 'schoolId') = v_school_filter);
  IF v_matches = 0 THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه الشعبة ليست من الشعب المرتبطة بك';
  END IF;
  v_school := coalesce(nullif(v_grade ->> 'schoolId', ''), nullif(v_school_filter, ''), v_school, '');
  IF v_school = '' OR NOT v_school = ANY (sefta_private.caller_school_ids()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'هذه الشعبة ليست من الشعب المرتبطة بك';
  END IF;

  -- The class: a roster section of the school, or the section its students of that grade and section name
  -- are placed in.
  IF NOT EXISTS (SELECT 1 FROM public.sefta_documents s
                  WHERE s.collection_path = 'sections' AND s.document_id = v_roster
                    AND s.data ->> 'schoolId' = v_school
                    AND coalesce(s.data ->> 'rosterSectionId', '') = ''
                    AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb)
     AND NOT EXISTS (SELECT 1 FROM public.sefta_documents st
                      WHERE st.collection_path = 'students'
                        AND st.data @> jsonb_build_object('schoolId', v_school, 'sectionId', v_roster)
                        AND sefta_private.trim_ws(st.data ->> 'sectionName') = v_section_name
                        AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا توجد قائمة طلاب لهذه الشعبة بعد';
  END IF;

  PERFORM pg_advisory_xact_lock(hashtextextended('sefta.subjectSection' || chr(31) || v_grade_id || chr(31) || v_roster
                                                 || chr(31) || v_subject, 0));

  -- The section the assignment points to already, when it is this subject's section of the grade row.
  v_id := NULL;
  IF coalesce(v_existing, '') <> '' THEN
    SELECT s.document_id INTO v_id FROM public.sefta_documents s
     WHERE s.collection_path = 'sections' AND s.document_id = sefta_private.trim_ws(v_existing)
       AND s.data ->> 'gradeId' = v_grade_id
       AND sefta_private.trim_ws(s.data ->> 'subject') = v_subject
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  END IF;
  IF v_id IS NULL THEN
    SELECT s.document_id INTO v_id FROM public.sefta_documents s
     WHERE s.collection_path = 'sections'
       AND s.data @> jsonb_build_object('gradeId', v_grade_id, 'rosterSectionId', v_roster)
       AND sefta_private.trim_ws(s.data ->> 'subject') = v_subject
       AND coalesce(s.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
     ORDER BY s.created_at, s.document_id
     LIMIT 1;
  END IF;
  IF v_id IS NOT NULL THEN
    UPDATE public.sefta_documents s
       SET data = s.data || jsonb_build_object('rosterSectionId', v_roster, 'subject', v_subject, 'updatedAt', v_now),
           updated_at = clock_timestamp()
     WHERE s.collection_path = 'sections' AND s.document_id = v_id;
  ELSE
    LOOP
      v_id := floor(extract(epoch FROM clock_timestamp()) * 1000000)::bigint::text || '_' || v_counter || '_' || v_uid;
      INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
      VALUES ('sections/' || v_id, 'sections', v_id,
              jsonb_build_object('name', coalesce(v_stored_name, v_section_name), 'isNoSection', false,
                                 'rosterSectionId', v_roster, 'subject', v_subject, 'gradeId', v_grade_id,
                                 'gradeName', coalesce(v_grade ->> 'name', ''), 'schoolId', v_school,
                                 'schoolName', coalesce(v_grade ->> 'schoolName', ''), 'teacherId', v_uid,
                                 'createdAt', v_now, 'updatedAt', v_now),
              clock_timestamp())
      ON CONFLICT (path) DO NOTHING;
      EXIT WHEN FOUND;
      v_counter := v_counter + 1;
    END LOOP;
  END IF;

  -- Move the matching entries; every other entry (and every other key) stays as stored.
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('assignments', (
           SELECT jsonb_agg(CASE
                    WHEN jsonb_typeof(e.value) = 'object'
                     AND coalesce(e.value ->> 'gradeId', '') = v_grade_id
                     AND sefta_private.trim_ws(e.value ->> 'sectionName') = v_section_name
                     AND sefta_private.trim_ws(CASE WHEN e.value ? 'subject' THEN e.value ->> 'subject' ELSE v_grade_subject END) = v_subject
                     AND (v_school_filter = '' OR sefta_private.trim_ws(e.value ->> 'schoolId') = v_school_filter)
                    THEN e.value || jsonb_build_object('sectionId', v_id, 'rosterSectionId', v_roster)
                    ELSE e.value END ORDER BY e.ord)
             FROM jsonb_array_elements(d.data -> 'assignments') WITH ORDINALITY AS e(value, ord)),
           'updatedAt', v_now),
         updated_at = clock_timestamp()
   WHERE d.collection_path = 'users' AND d.document_id = v_uid;
  RETURN v_id;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The guard of grades writes through the API: a subject name never holds "/".
CREATE OR REPLACE FUNCTION sefta_private.guard_grades_record() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') OR NEW.collection_path <> 'grades' THEN
    RETURN NEW;
  END IF;
  IF jsonb_typeof(NEW.data -> 'subject') = 'string' AND strpos(NEW.data ->> 'subject', '/') > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم المادة لا يقبل الرمز "/"';
  END IF;
  RETURN NEW;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.structure_key(text[]), sefta_private.caller_writes_structure_of(text),
  sefta_private.caller_structure_schools(), sefta_private.caller_structure_schools_of(sefta_private.caller),
  sefta_private.structure_stored_school(text), sefta_private.caller_teacher_assignments(),
  sefta_private.caller_teacher_grade_ids(), sefta_private.caller_teacher_grade_keys(),
  sefta_private.caller_teacher_class_keys(), sefta_private.grade_is_header(jsonb),
  sefta_private.require_structure_writer(text), sefta_private.refuse_sections_with_students(text[], text),
  sefta_private.delete_section_records(text[]), sefta_private.guard_grades_record()
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.structure_key(text[]), sefta_private.caller_writes_structure_of(text),
  sefta_private.caller_structure_schools(), sefta_private.structure_stored_school(text), sefta_private.caller_teacher_assignments(),
  sefta_private.caller_teacher_grade_ids(), sefta_private.caller_teacher_grade_keys(),
  sefta_private.caller_teacher_class_keys(), sefta_private.grade_is_header(jsonb)
  TO authenticated, service_role;

REVOKE EXECUTE ON FUNCTION public.sefta_delete_grade_cascade_v1(text), public.sefta_delete_section_v1(text),
  public.sefta_reorder_sections_v1(jsonb), public.sefta_rename_section_v1(text, text),
  public.sefta_teacher_subject_section_v1(text, text, text, text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_delete_grade_cascade_v1(text), public.sefta_delete_section_v1(text),
  public.sefta_reorder_sections_v1(jsonb), public.sefta_rename_section_v1(text, text),
  public.sefta_teacher_subject_section_v1(text, text, text, text, text)
  TO authenticated, service_role;

DROP TRIGGER IF EXISTS sefta_documents_grades_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_grades_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  -- Only rows of the collection: the function returns at once for every other row, and the condition spares
  -- the call (a save of 600 attendance records made 600 of them).
  FOR EACH ROW WHEN (NEW.collection_path = 'grades') EXECUTE FUNCTION sefta_private.guard_grades_record();

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_structure_read_school ON public.sefta_documents;
CREATE POLICY sefta_structure_read_school ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('grades', 'sections')
         AND (SELECT sefta_private.caller_role()) IN ('manager', 'investor', 'founder', 'monitor', 'inquiry',
                                                        'examCommittee', 'student')
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_grades_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_grades_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'grades'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[])
         AND (document_id = ANY ((SELECT sefta_private.caller_teacher_grade_ids())::text[])
              OR (sefta_private.grade_is_header(data)
                  AND sefta_private.structure_key(data ->> 'schoolId', data ->> 'name')
                      = ANY ((SELECT sefta_private.caller_teacher_grade_keys())::text[]))));

DROP POLICY IF EXISTS sefta_sections_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_sections_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'sections'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[])
         AND (document_id = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[])
              OR (data ->> 'rosterSectionId' = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[])
                  AND data ->> 'gradeId' = ANY ((SELECT sefta_private.caller_teacher_grade_ids())::text[]))
              OR (coalesce(data ->> 'rosterSectionId', '') = ''
                  AND sefta_private.structure_key(data ->> 'schoolId', data ->> 'gradeName', data ->> 'name')
                      = ANY ((SELECT sefta_private.caller_teacher_class_keys())::text[]))));

-- A merge write proposes for insertion a row with only the keys it writes; such a row without a schoolId is
-- judged by the stored row at its path (stored rows carry their schoolId, so no real read is widened).
DROP POLICY IF EXISTS sefta_structure_read_merge_proposal ON public.sefta_documents;
CREATE POLICY sefta_structure_read_merge_proposal ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path IN ('grades', 'sections')
         AND NOT (data ? 'schoolId')
         AND sefta_private.structure_stored_school(path) = ANY ((SELECT sefta_private.caller_structure_schools())::text[]));

DROP POLICY IF EXISTS sefta_structure_insert_managers ON public.sefta_documents;
CREATE POLICY sefta_structure_insert_managers ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path IN ('grades', 'sections')
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND (CASE WHEN data ? 'schoolId' THEN data ->> 'schoolId' ELSE sefta_private.structure_stored_school(path) END)
                  = ANY ((SELECT sefta_private.caller_structure_schools())::text[])
              AND (sefta_private.structure_stored_school(path) IS NULL
                   OR sefta_private.structure_stored_school(path) = ANY ((SELECT sefta_private.caller_structure_schools())::text[])));

DROP POLICY IF EXISTS sefta_structure_update_managers ON public.sefta_documents;
CREATE POLICY sefta_structure_update_managers ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path IN ('grades', 'sections') AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_structure_schools())::text[]))
  WITH CHECK (collection_path IN ('grades', 'sections')
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_structure_schools())::text[]));
