-- The contact data a manager keeps for one school (what its students see in «حول مدرستنا»): three telephone numbers
-- and a free-text location. Only an active manager of that school (or the system administrator) may write them, and
-- only these fields of an existing school record change. Numbers are stored cleaned (digits and "+") and must hold
-- at least 10 digits unless empty; the location is at most 200 characters. The accounts number is also kept as
-- accountsPhone, the field the students' contact page reads.

CREATE OR REPLACE FUNCTION sefta_private.clean_phone(p_phone text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT btrim(regexp_replace(coalesce(p_phone, ''), '[^0-9+]', '', 'g'))
$$;

CREATE OR REPLACE FUNCTION public.sefta_manager_update_school_contact(p_school_id text, p_accounts_registration_phone text,
                                                                     p_transport_complaints_phone text, p_inquiries_phone text,
                                                                     p_location text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := btrim(coalesce(p_school_id, ''));
  v_accounts text := sefta_private.clean_phone(p_accounts_registration_phone);
  v_transport text := sefta_private.clean_phone(p_transport_complaints_phone);
  v_inquiries text := sefta_private.clean_phone(p_inquiries_phone);
  v_location text := btrim(coalesce(p_location, ''));
  v_phone text;
  v_patch jsonb;
BEGIN
  IF auth.uid() IS NULL OR NOT (sefta_private.caller_manages_school(v_school) OR sefta_private.is_super_admin()) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تعديل بيانات هذه المدرسة';
  END IF;
  FOREACH v_phone IN ARRAY ARRAY[v_accounts, v_transport, v_inquiries] LOOP
    IF v_phone <> '' AND length(regexp_replace(v_phone, '[^0-9]', '', 'g')) < 10 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'تأكد من أرقام الهاتف؛ الرقم المكتوب قصير جداً';
    END IF;
    IF length(v_phone) > 20 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'رقم الهاتف أطول من المسموح';
    END IF;
  END LOOP;
  IF char_length(v_location) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'الموقع أطول من 200 حرف';
  END IF;
  v_patch := jsonb_build_object('ostrelAccountsRegistrationPhone', v_accounts, 'ostrelTransportComplaintsPhone', v_transport,
                                'ostrelInquiriesPhone', v_inquiries, 'location', v_location, 'accountsPhone', v_accounts,
                                'contactUpdatedAt', to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'));
  UPDATE public.sefta_documents d
     SET data = d.data || v_patch, updated_at = clock_timestamp()
   WHERE d.path = 'schools/' || v_school
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرسة غير موجودة';
  END IF;
  RETURN v_patch;
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.clean_phone(text) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.sefta_manager_update_school_contact(text, text, text, text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_manager_update_school_contact(text, text, text, text, text) TO authenticated;
