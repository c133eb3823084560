-- The catalogue of a school's plan files for the committee, and their removal so a teacher can send a replacement.
--
-- Who may do what (checked here):
--   committee, manager, monitor (active) of the school: read the catalogue (the school's live plan-file rows of one
--     plan type, newest first, twenty at a time).
--   committee and manager (active) of the school: remove a row; the row is soft-deleted (kept with who removed it
--     and when), so it leaves the catalogue and the teacher's own list while the record of the removal stays.
--   everybody else (teachers, students, signed-out callers, monitors for removal) is refused.

-- The school's plan-file rows of the plan type ("annual" also takes rows without planType), newest first, at most
-- 20 from the offset, each with _documentId and sourceCollection.
CREATE OR REPLACE FUNCTION public.sefta_committee_plan_catalog_v2(p_school_id text, p_offset integer, p_plan_type text)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_type text := coalesce(p_plan_type, '');
BEGIN
  IF v_school = '' OR NOT (v_school = ANY (sefta_private.caller_plan_reader_schools())) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية الاطلاع على خطط هذه المدرسة';
  END IF;
  IF v_type NOT IN ('annual', 'monthly') THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع الخطة غير صالح';
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(r.data ORDER BY r.created_at DESC, r.document_id DESC)
      FROM (SELECT d.data || jsonb_build_object('_documentId', d.document_id, 'sourceCollection', 'teacher_annual_plan_files',
                                                '_createdAt', sefta_private.iso_utc_text(d.created_at)) AS data,
                   d.created_at, d.document_id
              FROM public.sefta_documents d
             WHERE d.collection_path = 'teacher_annual_plan_files' AND d.school_id = v_school
               AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
               AND coalesce(nullif(d.data ->> 'planType', ''), 'annual') = v_type
             ORDER BY d.created_at DESC, d.document_id DESC
             OFFSET greatest(coalesce(p_offset, 0), 0) LIMIT 20) r), '[]'::jsonb);
END
$$;

-- Removes one plan-file row of the school (soft delete with who and when). A row of another school, of another
-- collection or one already removed is refused.
CREATE OR REPLACE FUNCTION public.sefta_committee_plan_remove_v1(p_school_id text, p_collection text, p_document_id text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_row jsonb;
BEGIN
  IF auth.uid() IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() NOT IN ('examCommittee', 'manager')
     OR v_school = '' OR NOT sefta_private.in_caller_schools(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية حذف خطط هذه المدرسة';
  END IF;
  IF coalesce(p_collection, '') <> 'teacher_annual_plan_files' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع السجل غير صالح';
  END IF;
  v_row := sefta_private.plan_locked('teacher_annual_plan_files', p_document_id);
  IF v_row IS NULL OR sefta_private.plan_field(v_row, 'schoolId') <> v_school THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الخطة غير موجودة';
  END IF;
  PERFORM sefta_private.plan_put('teacher_annual_plan_files', p_document_id,
    jsonb_build_object('_deleted', true, '_deletedAt', sefta_private.iso_utc_text(clock_timestamp()), '_deletedBy', auth.uid()::text),
    true);
  RETURN jsonb_build_object('documentId', p_document_id);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_committee_plan_catalog_v2(text, integer, text),
  public.sefta_committee_plan_remove_v1(text, text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_committee_plan_catalog_v2(text, integer, text),
  public.sefta_committee_plan_remove_v1(text, text, text) TO authenticated;
