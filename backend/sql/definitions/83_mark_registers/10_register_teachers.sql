-- The grade register's teachers: sefta_grade_register_teachers_v1 answers, for the school's managers, the active
-- teacher accounts of one school with their names and only the assignments that name that school. The register
-- page builds its choices from this answer, so no manager reads every teacher account of the system, and a
-- teacher's assignments in other schools never leave the server.
--   Caller:  the system administrator, or an active manager of that school (the school among their schools).
--   Answer:  [{id, fullName, name, username, isActive, assignments: [entries of the school]}], teachers with
--            isActive false left out; oldest account first.
-- The register's marks and students are read through the collection rules of their own areas (a manager reads
-- the marks and students of their schools).

CREATE OR REPLACE FUNCTION public.sefta_grade_register_teachers_v1(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
BEGIN
  IF v_school = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تحدد المدرسة';
  END IF;
  IF NOT (sefta_private.is_super_admin()
          OR (sefta_private.caller_is_active() AND sefta_private.caller_role() = 'manager'
              AND v_school = ANY (sefta_private.caller_school_ids()))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'سجل الدرجات العام من صلاحية مدير المدرسة فقط';
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'id', u.document_id,
             'fullName', coalesce(u.data -> 'fullName', 'null'::jsonb),
             'name', coalesce(u.data -> 'name', 'null'::jsonb),
             'username', coalesce(u.data -> 'username', 'null'::jsonb),
             'isActive', coalesce(u.data -> 'isActive', 'null'::jsonb),
             'assignments', sefta_private.assignments_of_school(u.data, v_school))
           ORDER BY u.created_at, u.document_id)
      FROM public.sefta_documents u
     WHERE u.collection_path = 'users'
       AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
       AND coalesce(u.data -> 'isActive', 'true'::jsonb) <> 'false'::jsonb
       AND sefta_private.is_teacher_of_school(u.data, v_school)), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_grade_register_teachers_v1(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_grade_register_teachers_v1(text) TO authenticated, service_role;
