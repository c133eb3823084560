-- The transport fee of a student who rides: the accounts department of the student's school (not a founder, who
-- only reads) or the system administrator stores it in the student's existing transport assignment. Only the field
-- ostrelTransportFee changes; nothing from the request reaches the statement but the two bound values.
CREATE OR REPLACE FUNCTION public.sefta_transport_set_fee_v1(p_student_id text, p_fee numeric) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_id text := sefta_private.transport_id(p_student_id, 'الطالب');
  v_record jsonb;
  v_school text;
BEGIN
  IF auth.uid() IS NULL THEN
    PERFORM sefta_private.transport_refuse('42501', 'سجّل الدخول أولًا');
  END IF;
  IF p_fee IS NULL OR p_fee = 'NaN'::numeric OR p_fee < 0 OR p_fee > 1000000000000 THEN
    PERFORM sefta_private.transport_refuse('22023', 'أدخل قيمة صحيحة');
  END IF;
  SELECT d.data INTO v_record FROM public.sefta_documents d
   WHERE d.path = 'transport_assignments/' || v_id AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  v_school := coalesce(v_record ->> 'schoolId', '');
  -- A missing assignment and another school's read alike, so nothing is learnt of other schools.
  IF v_record IS NULL OR NOT sefta_private.caller_manages_tuition_of(v_school) THEN
    PERFORM sefta_private.transport_refuse('42501', 'لا تملك صلاحية تحديد أجور النقل لهذا الطالب');
  END IF;
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('ostrelTransportFee', p_fee), updated_at = clock_timestamp()
   WHERE d.path = 'transport_assignments/' || v_id;
  RETURN jsonb_build_object('studentId', v_id, 'ostrelTransportFee', p_fee);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_transport_set_fee_v1(text, numeric) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_transport_set_fee_v1(text, numeric) TO authenticated, service_role;
