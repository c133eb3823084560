-- Access rules of collection attendance: the manager's daily records ("daily_" + school + "_" + student + "_" +
-- day, attendanceType dailyGeneral) and the teachers' lesson records ("lesson_" + teacher + "_" + …,
-- attendanceType lesson).
--
-- Reading:  the school's managers, monitors and founders, and the accounts department (who move students between
--           sections together with their records), read the records of their own schools; a teacher reads the
--           records of the students of their own sections; a student reads only their own records. The system
--           administrator reads all (10_documents).
-- Writing:  a daily record only by a manager of its school, under the id its school, student and day make, for a
--           student of that school; a lesson record only by the teacher it names, for a section of theirs. Moving
--           a student to another section (managers and the accounts department) may change sectionId, sectionName
--           and updatedAt of any record of their school, nothing else.
-- Authors:  updatedBy (and on lesson records teacherId and createdBy) come from the session, never from the
--           request: the guard below writes them.
-- Deleting: nobody but the system administrator and the cascades (school, grade and section deletes), which run
--           as server procedures. A soft-delete mark is refused like a delete.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- True when the caller reads the attendance of this school as staff.
CREATE OR REPLACE FUNCTION sefta_private.caller_reads_attendance_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> ''
     AND (sefta_private.caller_role() IN ('manager', 'monitor', 'founder', 'investor') OR sefta_private.caller_is_founder())
     AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- True when the caller keeps the daily register of this school: an active manager whose schools include it.
CREATE OR REPLACE FUNCTION sefta_private.caller_keeps_register_of(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN p_school_id IS NOT NULL AND p_school_id <> ''
     AND sefta_private.caller_is_active()
     AND sefta_private.caller_role() = 'manager'
     AND p_school_id = ANY (sefta_private.caller_school_ids());
END
$$;

-- Refuses (42501) a caller who neither keeps the school's daily register nor is the system administrator: the
-- register's save and its push claims.
CREATE OR REPLACE FUNCTION sefta_private.require_register_keeper(p_school_id text) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT (sefta_private.is_super_admin() OR sefta_private.caller_keeps_register_of(p_school_id)) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تسجيل الحضور اليومي من صلاحية مدير المدرسة فقط';
  END IF;
END
$$;

-- True when the live student record of this id lies in this school.
CREATE OR REPLACE FUNCTION sefta_private.student_in_school(p_student_id text, p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN EXISTS (SELECT 1 FROM public.sefta_documents d
                  WHERE d.collection_path = 'students'
                    AND d.document_id = p_student_id
                    AND d.data ->> 'schoolId' = p_school_id
                    AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The guard of attendance writes through the API: the record's shape, its id, and the author fields.
CREATE OR REPLACE FUNCTION sefta_private.guard_attendance_record() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_uid text := auth.uid()::text;
  v_role text;
  v_type text := NEW.data ->> 'attendanceType';
  v_school text := NEW.data ->> 'schoolId';
  v_student text := NEW.data ->> 'studentId';
  v_day text := NEW.data ->> 'date';
  v_move_keys text[] := ARRAY['sectionId', 'sectionName', 'updatedAt', 'updatedBy'];
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') OR NEW.collection_path <> 'attendance' THEN
    RETURN NEW;
  END IF;
  IF sefta_private.is_super_admin() THEN
    RETURN NEW;
  END IF;
  IF coalesce(NEW.data -> '_deleted', 'false'::jsonb) = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا يمكن حذف سجلات الحضور';
  END IF;
  v_role := sefta_private.caller_role();

  -- A student moved to another section: the section fields of a stored record, nothing else.
  IF TG_OP = 'UPDATE' AND (OLD.data - v_move_keys) = (NEW.data - v_move_keys)
     AND sefta_private.caller_keeps_students_of(OLD.data ->> 'schoolId') THEN
    NEW.data := NEW.data || jsonb_build_object('updatedBy', v_uid);
    RETURN NEW;
  END IF;

  IF v_type = 'dailyGeneral' AND v_role = 'manager' THEN
    IF coalesce(v_school, '') = '' OR coalesce(v_student, '') = ''
       OR coalesce(v_day, '') !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
       OR NEW.data ->> 'source' IS DISTINCT FROM 'manager'
       OR jsonb_typeof(NEW.data -> 'status') IS DISTINCT FROM 'string'
       OR NEW.data ->> 'status' NOT IN ('', 'حاضر', 'غائب', 'مجاز', 'بعذر', 'متأخر') THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'سجل الحضور اليومي غير صالح';
    END IF;
    IF NEW.document_id <> 'daily_' || v_school || '_' || v_student || '_' || v_day THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'معرف سجل الحضور لا يطابق المدرسة والطالب والتاريخ';
    END IF;
    IF NOT sefta_private.student_in_school(v_student, v_school) THEN
      RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'الطالب ليس من طلاب هذه المدرسة';
    END IF;
    NEW.data := NEW.data || jsonb_build_object('updatedBy', v_uid);
    RETURN NEW;
  END IF;

  IF v_type = 'lesson' AND v_role = 'teacher' THEN
    IF NEW.data ->> 'source' IS DISTINCT FROM 'teacher' OR coalesce(v_student, '') = ''
       OR coalesce(v_day, '') !~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$'
       OR left(NEW.document_id, length('lesson_' || v_uid || '_')) <> 'lesson_' || v_uid || '_' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'سجل حضور الحصة غير صالح';
    END IF;
    NEW.data := NEW.data || jsonb_build_object(
      'teacherId', v_uid, 'updatedBy', v_uid,
      'createdBy', CASE WHEN TG_OP = 'UPDATE' AND coalesce(OLD.data ->> 'createdBy', '') <> ''
                        THEN OLD.data ->> 'createdBy' ELSE v_uid END);
    RETURN NEW;
  END IF;

  RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تسجيل هذا الحضور';
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.caller_reads_attendance_of(text), sefta_private.caller_keeps_register_of(text),
  sefta_private.student_in_school(text, text), sefta_private.guard_attendance_record(),
  sefta_private.require_register_keeper(text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.caller_reads_attendance_of(text), sefta_private.caller_keeps_register_of(text),
  sefta_private.student_in_school(text, text)
  TO authenticated, service_role;

DROP TRIGGER IF EXISTS sefta_documents_attendance_guard ON public.sefta_documents;
CREATE TRIGGER sefta_documents_attendance_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  -- Writes through the API roles only: the function passes every other writer's row (the register's save, the
  -- server's own work) at once, and the condition spares the call.
  FOR EACH ROW WHEN (NEW.collection_path = 'attendance' AND current_user IN ('anon', 'authenticated'))
  EXECUTE FUNCTION sefta_private.guard_attendance_record();

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_attendance_read_staff ON public.sefta_documents;
CREATE POLICY sefta_attendance_read_staff ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'attendance'
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[])
         AND ((SELECT sefta_private.caller_role()) IN ('manager', 'monitor', 'founder', 'investor')
              OR (SELECT sefta_private.caller_is_founder())));

DROP POLICY IF EXISTS sefta_attendance_read_teacher_sections ON public.sefta_documents;
CREATE POLICY sefta_attendance_read_teacher_sections ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'attendance'
         AND data ->> 'sectionId' = ANY ((SELECT sefta_private.caller_teacher_section_ids())::text[])
         AND data ->> 'schoolId' = ANY ((SELECT sefta_private.caller_school_ids())::text[]));

DROP POLICY IF EXISTS sefta_attendance_read_own ON public.sefta_documents;
CREATE POLICY sefta_attendance_read_own ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'attendance'
         AND data ->> 'studentId' = (SELECT sefta_private.caller_student_id()));

-- The daily register and the section fields of a moved student. The teachers' lesson records are written under
-- the lesson rules of the teacher's workspace (77_teacher_workspace), the one place that says what a lesson record
-- may hold: a second, looser lesson rule here would let its wider status list through (permissive rules add up).
DROP POLICY IF EXISTS sefta_attendance_insert_writers ON public.sefta_documents;
CREATE POLICY sefta_attendance_insert_writers ON public.sefta_documents AS PERMISSIVE FOR INSERT TO authenticated
  WITH CHECK (collection_path = 'attendance'
              AND data ->> 'attendanceType' = 'dailyGeneral'
              AND sefta_private.caller_keeps_register_of(data ->> 'schoolId'));

DROP POLICY IF EXISTS sefta_attendance_update_writers ON public.sefta_documents;
CREATE POLICY sefta_attendance_update_writers ON public.sefta_documents AS PERMISSIVE FOR UPDATE TO authenticated
  USING (collection_path = 'attendance'
         AND ((data ->> 'attendanceType' = 'dailyGeneral' AND sefta_private.caller_keeps_register_of(data ->> 'schoolId'))
              OR sefta_private.caller_keeps_students_of(data ->> 'schoolId')))
  WITH CHECK (collection_path = 'attendance'
              AND ((data ->> 'attendanceType' = 'dailyGeneral'
                    AND sefta_private.caller_keeps_register_of(data ->> 'schoolId'))
                   OR sefta_private.caller_keeps_students_of(data ->> 'schoolId')));
