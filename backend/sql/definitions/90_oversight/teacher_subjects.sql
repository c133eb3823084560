-- The teachers of the schools a supervising account oversees, for its statistics pages (success rates and the
-- like): every users record with role teacher that has an assignment in one of the schools, with its names and
-- only the assignments (map entries) of those schools. The pages build their rows from this answer, so no
-- supervisor reads the teachers' whole accounts, nor their assignments in other schools.
--   Caller:  an active account of the group's oversight (owner and founder accounts, monitors, managers, exam
--            committees) for the asked schools that are among its own; the system administrator for any.
--   Answer:  [{id, fullName, name, isActive, assignments: [entries of those schools]}], oldest account first
--            (never the sign-in name: it may be an e-mail address).
CREATE OR REPLACE FUNCTION public.sefta_oversight_teachers_v1(p_school_ids jsonb) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_schools text[];
BEGIN
  IF NOT (sefta_private.is_super_admin()
          OR (sefta_private.caller_is_active()
              AND sefta_private.caller_role() IN ('investor', 'founder', 'monitor', 'manager', 'examCommittee'))) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إحصائيات المدرسين لحسابات المتابعة فقط';
  END IF;
  IF jsonb_typeof(p_school_ids) IS DISTINCT FROM 'array' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'قائمة المدارس غير صالحة';
  END IF;
  SELECT coalesce(array_agg(DISTINCT sefta_private.trim_ws(e.value)), '{}')
    INTO v_schools
    FROM jsonb_array_elements_text(p_school_ids) AS e(value)
   WHERE sefta_private.trim_ws(e.value) <> ''
     AND (sefta_private.is_super_admin()
          OR sefta_private.trim_ws(e.value) = ANY (sefta_private.caller_school_ids()));
  IF cardinality(v_schools) = 0 THEN
    RETURN '[]'::jsonb;
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'id', t.document_id,
             'fullName', coalesce(t.data -> 'fullName', 'null'::jsonb),
             'name', coalesce(t.data -> 'name', 'null'::jsonb),
             'isActive', coalesce(t.data -> 'isActive', 'null'::jsonb),
             'assignments', t.assignments)
           ORDER BY t.created_at, t.document_id)
      FROM (SELECT u.document_id, u.data, u.created_at,
                   (SELECT coalesce(jsonb_agg(a.value ORDER BY a.ord), '[]'::jsonb)
                      FROM jsonb_array_elements(u.data -> 'assignments') WITH ORDINALITY AS a(value, ord)
                     WHERE jsonb_typeof(a.value) = 'object'
                       AND sefta_private.trim_ws(coalesce(a.value ->> 'schoolId', '')) = ANY (v_schools)) AS assignments
              FROM public.sefta_documents u
             WHERE u.collection_path = 'users'
               AND coalesce(u.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND u.data ->> 'role' = 'teacher'
               AND jsonb_typeof(u.data -> 'assignments') = 'array') t
     WHERE jsonb_array_length(t.assignments) > 0), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_oversight_teachers_v1(jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_oversight_teachers_v1(jsonb) TO authenticated, service_role;
