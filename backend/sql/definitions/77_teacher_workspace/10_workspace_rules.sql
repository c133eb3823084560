-- Access rules of the teacher's workspace: collection behavior_notes (behavior_notes/<store-made id>: one
-- note about a student in one subject) and the teacher's lesson records in collection attendance
-- (attendance/lesson_<teacher uid>_<section>_<subject>_<day>_<student>, attendanceType "lesson"). The daily
-- records of the same collection (attendanceType "dailyGeneral") have their own rules; the lines below
-- touch only lesson records, apart from one read: a teacher reads the manager's "مجاز" daily records of the
-- grades they teach, because every save of a lesson sheet applies those excuses.
--
-- Who teaches a student: an active teacher whose schools hold the student's school and whose sections
-- (sefta_private.caller_teacher_section_ids(), the rule by which teachers read students) hold the
-- student's section.
--
-- behavior_notes
--   Reading:  the student reads their own notes; a teacher reads the notes they wrote and the notes filed
--             under their sections; the school's managers, the accounts department (founders included) and
--             monitors read the notes of their schools; the system administrator reads all (10_documents).
--   Writing:  a teacher adds notes about a student they teach, filed under one of their sections. The
--             author fields (teacherId, teacherName, createdBy, updatedBy) are set from the session by a
--             trigger, whatever the client sends. A note whose stored names say nobody (empty, "الإدارة") gets
--             createdByName from its writer's users record, on every write, by the server. Notes are not edited: only the school's managers update a
--             note (a student moved to another section takes sectionId and sectionName along).
--   Deleting: the note's author (while a teacher), the school's manager and the system administrator.
--             A soft-delete mark (_deleted) is refused in every other writer's write, so a refused delete
--             cannot be turned into a soft delete.
--
-- lesson records of attendance
--   Reading:  a teacher reads the lesson records filed under their sections (the records of the teachers
--             whose work they took over included); the school's managers, the accounts department and
--             monitors read those of their schools; a student reads their own.
--   Writing:  a teacher writes only records of their own id (the id starts with "lesson_" + their uid,
--             teacherId is theirs), filed under one of their sections, about a student they teach. A record
--             is never moved from one teacher to another. teacherId, createdBy, createdAt and updatedBy come
--             from the session and from the stored record: a re-save keeps the creation stamps. The school's
--             managers update lesson records of their schools (student moves) without changing their author.
--   Deleting: nobody directly but the system administrator (the cascades of sections, grades and schools
--             run as procedures).

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- True when the caller is an active teacher who teaches this student in this school (see above).
CREATE OR REPLACE FUNCTION sefta_private.caller_teaches_student(p_student_id text, p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF p_student_id IS NULL OR p_student_id = '' OR p_school_id IS NULL OR p_school_id = ''
     OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'teacher'
     OR NOT p_school_id = ANY (sefta_private.caller_school_ids()) THEN
    RETURN false;
  END IF;
  RETURN EXISTS (SELECT 1 FROM public.sefta_documents st
                  WHERE st.collection_path = 'students'
                    AND st.document_id = p_student_id
                    AND st.data ->> 'schoolId' = p_school_id
                    AND st.data ->> 'sectionId' = ANY (sefta_private.caller_teacher_section_ids())
                    AND coalesce(st.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb);
END
$$;

-- True when the caller is an active teacher and the section is one of theirs.
CREATE OR REPLACE FUNCTION sefta_private.caller_teaches_section(p_section_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_section_id IS NOT NULL AND p_section_id <> ''
     AND sefta_private.caller_is_active() AND sefta_private.caller_role() = 'teacher'
     AND p_section_id = ANY (sefta_private.caller_teacher_section_ids());
END
$$;

-- True when the caller is an active manager of this school.
CREATE OR REPLACE FUNCTION sefta_private.caller_manages_school(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> ''
     AND sefta_private.caller_is_active() AND sefta_private.caller_role() = 'manager'
     AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- The display name of the caller for the notes they write: the profile's fullName, else its name,
-- trimmed; "مدرس" when both are empty.
CREATE OR REPLACE FUNCTION sefta_private.caller_author_name() RETURNS text
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_profile jsonb := coalesce(sefta_private.caller_profile(), '{}'::jsonb);
  v_name text;
BEGIN
  v_name := sefta_private.trim_ws(coalesce(CASE WHEN jsonb_typeof(v_profile -> 'fullName') = 'string'
                                                 AND sefta_private.trim_ws(v_profile ->> 'fullName') <> ''
                                                THEN v_profile ->> 'fullName' END,
                                           CASE WHEN jsonb_typeof(v_profile -> 'name') = 'string'
                                                THEN v_profile ->> 'name' END, ''));
  RETURN CASE WHEN v_name = '' THEN 'مدرس' ELSE v_name END;
END
$$;

-- A behaviour note with its writer's name resolved on the server: when none of teacherName, sentByName,
-- createdByName names a person (empty, or the generic "الإدارة"), createdByName is set to the fullName (else
-- name) of the users record of the note's createdBy, else sentByUid, else teacherId. Readers (students and
-- teachers) may not read that users record themselves, so the name travels with the note.
CREATE OR REPLACE FUNCTION sefta_private.behavior_note_with_writer_name(p_data jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_key text;
  v_text text;
  v_writer text := '';
  v_user jsonb;
  v_name text;
BEGIN
  IF jsonb_typeof(p_data) <> 'object' THEN
    RETURN p_data;
  END IF;
  FOREACH v_key IN ARRAY ARRAY['teacherName', 'sentByName', 'createdByName'] LOOP
    v_text := sefta_private.trim_ws(CASE WHEN jsonb_typeof(p_data -> v_key) IN ('string', 'number') THEN p_data ->> v_key END);
    IF v_text <> '' AND v_text <> 'الإدارة' THEN
      RETURN p_data;
    END IF;
  END LOOP;
  FOREACH v_key IN ARRAY ARRAY['createdBy', 'sentByUid', 'teacherId'] LOOP
    v_writer := sefta_private.trim_ws(CASE WHEN jsonb_typeof(p_data -> v_key) IN ('string', 'number') THEN p_data ->> v_key END);
    EXIT WHEN v_writer <> '';
  END LOOP;
  IF v_writer = '' THEN
    RETURN p_data;
  END IF;
  SELECT d.data INTO v_user FROM public.sefta_documents d
   WHERE d.path = 'users/' || v_writer AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  v_name := sefta_private.trim_ws(coalesce(
              nullif(sefta_private.trim_ws(CASE WHEN jsonb_typeof(v_user -> 'fullName') = 'string' THEN v_user ->> 'fullName' END), ''),
              CASE WHEN jsonb_typeof(v_user -> 'name') = 'string' THEN v_user ->> 'name' END, ''));
  IF v_name = '' THEN
    RETURN p_data;
  END IF;
  RETURN p_data || jsonb_build_object('createdByName', v_name);
END
$$;

-- True for a lesson record's data.
CREATE OR REPLACE FUNCTION sefta_private.is_lesson_record(p_data jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT coalesce(p_data ->> 'attendanceType', '') = 'lesson'
$$;

-- The author fields of the workspace records come from the session and from the stored record, for every
-- write through the API roles: a new note or lesson record is the caller's; an updated one keeps its
-- author and its creation stamps.
CREATE OR REPLACE FUNCTION sefta_private.stamp_workspace_author() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_old jsonb := CASE WHEN TG_OP = 'UPDATE' THEN OLD.data ELSE NULL END;
BEGIN
  IF jsonb_typeof(NEW.data) <> 'object' THEN
    RETURN NEW;
  END IF;
  -- Whoever writes a behaviour note (the API roles or the server itself), its writer's name is resolved here.
  IF current_user NOT IN ('anon', 'authenticated') OR v_uid IS NULL THEN
    IF NEW.collection_path = 'behavior_notes' THEN
      NEW.data := sefta_private.behavior_note_with_writer_name(NEW.data);
    END IF;
    RETURN NEW;
  END IF;
  IF NEW.collection_path = 'behavior_notes' THEN
    IF v_old IS NOT NULL AND jsonb_typeof(v_old) = 'object' AND coalesce(v_old -> '_deleted', 'false'::jsonb) <> 'true'::jsonb THEN
      NEW.data := NEW.data || jsonb_strip_nulls(jsonb_build_object(
                    'teacherId', v_old -> 'teacherId', 'teacherName', v_old -> 'teacherName',
                    'createdBy', v_old -> 'createdBy', 'createdAt', v_old -> 'createdAt'))
                  || jsonb_build_object('updatedBy', v_uid);
    ELSE
      NEW.data := NEW.data || jsonb_build_object('teacherId', v_uid, 'teacherName', sefta_private.caller_author_name(),
                                                 'createdBy', v_uid, 'updatedBy', v_uid);
    END IF;
    NEW.data := sefta_private.behavior_note_with_writer_name(NEW.data);
  ELSIF NEW.collection_path = 'attendance'
        AND (sefta_private.is_lesson_record(NEW.data) OR (v_old IS NOT NULL AND sefta_private.is_lesson_record(v_old))) THEN
    IF v_old IS NOT NULL AND jsonb_typeof(v_old) = 'object' AND coalesce(v_old -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND sefta_private.is_lesson_record(v_old) THEN
      NEW.data := NEW.data || jsonb_strip_nulls(jsonb_build_object(
                    'teacherId', v_old -> 'teacherId', 'createdBy', v_old -> 'createdBy', 'createdAt', v_old -> 'createdAt'))
                  || jsonb_build_object('updatedBy', v_uid);
    ELSE
      NEW.data := NEW.data || jsonb_build_object('teacherId', v_uid, 'createdBy', v_uid, 'updatedBy', v_uid);
    END IF;
  END IF;
  RETURN NEW;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_teaches_student(text, text), sefta_private.caller_teaches_section(text),
  sefta_private.caller_manages_school(text), sefta_private.caller_author_name(), sefta_private.is_lesson_record(jsonb),
  sefta_private.stamp_workspace_author(), sefta_private.behavior_note_with_writer_name(jsonb)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION sefta_private.behavior_note_with_writer_name(jsonb) TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION sefta_private.caller_teaches_student(text, text), sefta_private.caller_teaches_section(text),
  sefta_private.caller_manages_school(text), sefta_private.caller_author_name(), sefta_private.is_lesson_record(jsonb)
  TO authenticated, service_role;

DROP TRIGGER IF EXISTS sefta_documents_workspace_author ON public.sefta_documents;
CREATE TRIGGER sefta_documents_workspace_author BEFORE INSERT OR UPDATE ON public.sefta_documents
  -- Attendance records only as the API roles write them: the function leaves every other writer's attendance row
  -- as it is, and the condition spares the call (a day's register writes hundreds in its own name).
  FOR EACH ROW WHEN (NEW.collection_path = 'behavior_notes'
                     OR (NEW.collection_path = 'attendance' AND current_user IN ('anon', 'authenticated')))
  EXECUTE FUNCTION sefta_private.stamp_workspace_author();

-- ---------------------------------------------------------------------------------------------
-- behavior_notes

DROP POLICY IF EXISTS sefta_behavior_notes_read_student ON public.sefta_documents;
CREATE POLICY sefta_behavior_notes_read_student ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'behavior_notes'
         AND data ->> 'studentId' = (SELECT sefta_private.caller_student_id()));

DROP POLICY IF EXISTS sefta_behavior_notes_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_behavior_notes_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'behavior_notes'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_teacher_school_ids())::text[])
         AND (data ->> 'teacherId' = (SELECT auth.uid()::text)
              OR data ->> 'sectionId' = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[])));

DROP POLICY IF EXISTS sefta_behavior_notes_read_school ON public.sefta_documents;
CREATE POLICY sefta_behavior_notes_read_school ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'behavior_notes'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_staff_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_behavior_notes_insert_teacher ON public.sefta_documents;
CREATE POLICY sefta_behavior_notes_insert_teacher ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'behavior_notes'
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND data ->> 'teacherId' = auth.uid()::text
              AND jsonb_typeof(data -> 'note') = 'string'
              AND sefta_private.trim_ws(data ->> 'note') <> ''
              AND char_length(data ->> 'note') <= 4000
              AND sefta_private.caller_teaches_section(data ->> 'sectionId')
              AND sefta_private.caller_teaches_student(data ->> 'studentId', data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_behavior_notes_update_manager ON public.sefta_documents;
CREATE POLICY sefta_behavior_notes_update_manager ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'behavior_notes' AND sefta_private.caller_manages_school(data ->> 'schoolId'))
  WITH CHECK (collection_path = 'behavior_notes'
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND sefta_private.caller_manages_school(data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_behavior_notes_delete ON public.sefta_documents;
CREATE POLICY sefta_behavior_notes_delete ON public.sefta_documents AS PERMISSIVE FOR DELETE TO authenticated
  USING (collection_path = 'behavior_notes'
         AND ((data ->> 'teacherId' = (SELECT auth.uid()::text) AND data ->> 'createdBy' = (SELECT auth.uid()::text)
               AND (SELECT sefta_private.caller_role()) = 'teacher' AND (SELECT sefta_private.caller_is_active()))
              OR sefta_private.caller_manages_school(data ->> 'schoolId')));

-- ---------------------------------------------------------------------------------------------
-- Lesson records of attendance

DROP POLICY IF EXISTS sefta_attendance_lesson_read_teacher ON public.sefta_documents;
CREATE POLICY sefta_attendance_lesson_read_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'attendance'
         AND sefta_private.is_lesson_record(data)
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_teacher_school_ids())::text[])
         AND (data ->> 'teacherId' = (SELECT auth.uid()::text)
              OR data ->> 'subjectSectionId' = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[])));

-- The manager's excuses that a lesson sheet applies: "مجاز" daily records of the grades the teacher teaches.
DROP POLICY IF EXISTS sefta_attendance_lesson_excuses_teacher ON public.sefta_documents;
CREATE POLICY sefta_attendance_lesson_excuses_teacher ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'attendance'
         AND data ->> 'attendanceType' = 'dailyGeneral' AND data ->> 'source' = 'manager' AND data ->> 'status' = 'مجاز'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_teacher_school_ids())::text[])
         AND sefta_private.structure_key(data ->> 'schoolId', data ->> 'gradeName')
             = ANY ((SELECT sefta_private.caller_teacher_grade_keys())::text[]));

DROP POLICY IF EXISTS sefta_attendance_lesson_read_school ON public.sefta_documents;
CREATE POLICY sefta_attendance_lesson_read_school ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'attendance'
         AND sefta_private.is_lesson_record(data)
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_staff_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_attendance_lesson_read_student ON public.sefta_documents;
CREATE POLICY sefta_attendance_lesson_read_student ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'attendance'
         AND sefta_private.is_lesson_record(data)
         AND data ->> 'studentId' = (SELECT sefta_private.caller_student_id()));

DROP POLICY IF EXISTS sefta_attendance_lesson_insert_teacher ON public.sefta_documents;
CREATE POLICY sefta_attendance_lesson_insert_teacher ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'attendance'
              AND sefta_private.is_lesson_record(data)
              AND data ->> 'source' = 'teacher'
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND starts_with(document_id, 'lesson_' || auth.uid()::text || '_')
              AND data ->> 'teacherId' = auth.uid()::text
              AND data ->> 'status' IN ('حاضر', 'غائب', 'مجاز')
              AND sefta_private.caller_teaches_section(data ->> 'subjectSectionId')
              AND sefta_private.caller_teaches_student(data ->> 'studentId', data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_attendance_lesson_update_teacher ON public.sefta_documents;
CREATE POLICY sefta_attendance_lesson_update_teacher ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'attendance'
         AND sefta_private.is_lesson_record(data)
         AND starts_with(document_id, 'lesson_' || auth.uid()::text || '_')
         AND data ->> 'teacherId' = auth.uid()::text
         AND (SELECT sefta_private.caller_role()) = 'teacher')
  WITH CHECK (collection_path = 'attendance'
              AND sefta_private.is_lesson_record(data)
              AND data ->> 'source' = 'teacher'
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND starts_with(document_id, 'lesson_' || auth.uid()::text || '_')
              AND data ->> 'teacherId' = auth.uid()::text
              AND data ->> 'status' IN ('حاضر', 'غائب', 'مجاز')
              AND sefta_private.caller_teaches_section(data ->> 'subjectSectionId')
              AND sefta_private.caller_teaches_student(data ->> 'studentId', data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_attendance_lesson_update_manager ON public.sefta_documents;
CREATE POLICY sefta_attendance_lesson_update_manager ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'attendance' AND sefta_private.is_lesson_record(data)
         AND sefta_private.caller_manages_school(data ->> 'schoolId'))
  WITH CHECK (collection_path = 'attendance' AND sefta_private.is_lesson_record(data)
              AND coalesce(data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
              AND sefta_private.caller_manages_school(data ->> 'schoolId'));
