-- Contractor accounts, kept by the school's manager: creating a contractor (its sign-in account, users/<uid> with
-- role contractor and transport_contractors/<id>, in one transaction, the password kept only as the account's hash)
-- and renaming one.

-- True when the caller is the system administrator or an active manager of the school.
CREATE OR REPLACE FUNCTION sefta_private.transport_school_manager(p_school_id text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  RETURN coalesce(p_school_id, '') <> ''
     AND (sefta_private.is_super_admin()
          OR (sefta_private.caller_is_active() AND sefta_private.caller_role() = 'manager'
              AND p_school_id = ANY (sefta_private.caller_school_ids())));
END
$$;

-- Answers {contractorId, uid, username}.
CREATE OR REPLACE FUNCTION public.sefta_transport_create_contractor_v1(p_school_id text, p_full_name text, p_username text,
                                                                       p_password text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_name text := sefta_private.trim_ws(coalesce(p_full_name, ''));
  v_username text := lower(sefta_private.trim_ws(coalesce(p_username, '')));
  v_email text;
  v_uid uuid;
  v_id text;
  v_school_name text;
  v_now text := sefta_private.transport_now_text();
BEGIN
  IF NOT sefta_private.transport_school_manager(v_school) THEN
    PERFORM sefta_private.transport_refuse('42501', 'إضافة المتعهدين من صلاحية مدير المدرسة فقط');
  END IF;
  IF sefta_private.transport_school(v_school) IS NULL THEN
    PERFORM sefta_private.transport_refuse('22023', 'المدرسة غير موجودة');
  END IF;
  IF NOT sefta_private.transport_school_enabled(v_school) THEN
    PERFORM sefta_private.transport_refuse('55000', 'النقل المدرسي غير مفعّل في هذه المدرسة');
  END IF;
  IF v_name = '' THEN
    PERFORM sefta_private.transport_refuse('22023', 'اكتب اسم المتعهد');
  END IF;
  IF length(v_name) > 200 THEN
    PERFORM sefta_private.transport_refuse('22023', 'اسم المتعهد أطول من المسموح');
  END IF;
  v_uid := sefta_private.transport_create_account('contractor', v_username, p_password, v_name, v_school);
  v_email := sefta_private.username_to_email(v_username);
  v_id := 'ctr_' || replace(v_uid::text, '-', '');
  v_school_name := sefta_private.transport_school_name(v_school);
  PERFORM sefta_private.transport_put('users', v_uid::text, jsonb_build_object(
    'uid', v_uid::text, 'role', 'contractor', 'fullName', v_name, 'name', v_name, 'username', v_username, 'email', v_email,
    'contractorId', v_id, 'schoolId', v_school, 'schoolIds', jsonb_build_array(v_school), 'schoolName', v_school_name,
    'schoolNames', jsonb_build_array(v_school_name), 'isActive', true, 'createdAt', v_now, 'updatedAt', v_now));
  PERFORM sefta_private.transport_put('transport_contractors', v_id, jsonb_build_object(
    'contractorId', v_id, 'uid', v_uid::text, 'schoolId', v_school, 'schoolName', v_school_name,
    'schoolIds', jsonb_build_array(v_school), 'schoolNames', jsonb_build_array(v_school_name), 'fullName', v_name,
    'username', v_username, 'email', v_email, 'isActive', true, 'createdAt', v_now, 'updatedAt', v_now));
  RETURN jsonb_build_object('contractorId', v_id, 'uid', v_uid::text, 'username', v_username);
END
$$;

-- p_action "rename": a manager of one of the contractor's schools gives it a new name (its account's name too).
CREATE OR REPLACE FUNCTION public.sefta_manage_transport_contractor(p_action text, p_school_id text, p_contractor_id text,
                                                                    p_target_contractor_id text, p_new_name text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(coalesce(p_school_id, ''));
  v_id text := sefta_private.transport_id(p_contractor_id, 'المتعهد');
  v_name text := sefta_private.trim_ws(coalesce(p_new_name, ''));
  v_record jsonb;
  v_now text := sefta_private.transport_now_text();
BEGIN
  IF p_action IS DISTINCT FROM 'rename' THEN
    PERFORM sefta_private.transport_refuse('22023', 'عملية غير معروفة على المتعهد');
  END IF;
  IF NOT sefta_private.transport_school_manager(v_school) THEN
    PERFORM sefta_private.transport_refuse('42501', 'إدارة المتعهدين من صلاحية مدير المدرسة فقط');
  END IF;
  SELECT d.data INTO v_record FROM public.sefta_documents d WHERE d.path = 'transport_contractors/' || v_id FOR UPDATE;
  IF v_record IS NULL OR NOT v_school = ANY (sefta_private.transport_schools_of(v_record)) THEN
    PERFORM sefta_private.transport_refuse('42501', 'المتعهد غير مرتبط بهذه المدرسة');
  END IF;
  IF v_name = '' OR length(v_name) > 200 THEN
    PERFORM sefta_private.transport_refuse('22023', 'اكتب اسم المتعهد');
  END IF;
  PERFORM sefta_private.transport_put('transport_contractors', v_id, v_record || jsonb_build_object('fullName', v_name, 'updatedAt', v_now));
  UPDATE public.sefta_documents d
     SET data = d.data || jsonb_build_object('fullName', v_name, 'name', v_name, 'updatedAt', v_now), updated_at = clock_timestamp()
   WHERE d.path = 'users/' || sefta_private.transport_text(v_record -> 'uid')
     AND d.data ->> 'role' = 'contractor' AND d.data ->> 'contractorId' = v_id;
  RETURN jsonb_build_object('contractorId', v_id, 'fullName', v_name);
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.transport_school_manager(text) FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_transport_create_contractor_v1(text, text, text, text),
  public.sefta_manage_transport_contractor(text, text, text, text, text)
  FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION public.sefta_transport_create_contractor_v1(text, text, text, text),
  public.sefta_manage_transport_contractor(text, text, text, text, text)
  TO authenticated, service_role;
