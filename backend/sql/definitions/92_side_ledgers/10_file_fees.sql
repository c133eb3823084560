-- File-opening fees (collection sefta_file_opening_fees): the one-time fee a school charges when it opens a new
-- student's file. It stays apart from tuition: it never touches the student's record or the tuition payments.
--
-- One record per student and school: the record's id is derived from the two ids (base64url of the compact JSON
-- array [schoolId, studentId], without "="), so a second registration collides with the table's unique path.
--
-- Who registers and refunds: the system administrator and the school's own accounts department (role investor, not
--              founders), only through sefta_register_file_fee_v1 and sefta_refund_file_fee_v1, which check the
--              caller, the amount (whole dinars) and the student on the stored records. Nobody writes the
--              collection directly, the administrator included.
-- Who reads:   the administrator and the school's accounts department (founders included), for their own schools.
--              Managers, monitors, teachers and students do not: the fee is a matter of the accounts office.

-- ---------------------------------------------------------------------------------------------
-- Helpers

-- A JSON value as text, untrimmed: a string as it is, a number or boolean as its JSON text, '' for null or missing.
CREATE OR REPLACE FUNCTION sefta_private.file_fee_text(p_value jsonb) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE WHEN p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN ''
              WHEN jsonb_typeof(p_value) = 'string' THEN p_value #>> '{}'
              ELSE p_value::text END
$$;

-- The record id of a school id and a student id, exactly as the program computes it: the compact JSON array of the
-- two texts, UTF-8, base64url, every "=" removed. The ids are used as given (not trimmed).
CREATE OR REPLACE FUNCTION sefta_private.file_fee_record_id(p_school_id text, p_student_id text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT replace(translate(encode(convert_to('[' || to_json(coalesce(p_school_id, ''))::text || ','
                                                 || to_json(coalesce(p_student_id, ''))::text || ']', 'UTF8'), 'base64'),
                           E'+/\n', '-_'), '=', '')
$$;

-- The caller may register and refund fees of some school at all: the administrator, or an active non-founder
-- accounts department. The school itself is checked apart, so the two refusals say different things.
CREATE OR REPLACE FUNCTION sefta_private.caller_writes_file_fees() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NOT coalesce(sefta_private.caller_is_active(), false) THEN
    RETURN false;
  END IF;
  RETURN coalesce(sefta_private.is_super_admin(), false)
      OR (sefta_private.caller_role() = 'investor' AND NOT coalesce(sefta_private.caller_is_founder(), true));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Procedures

-- Registers the student's file-opening fee at the school and answers the stored fee document. Refusals, in order:
-- the caller's role (42501), blank ids or an amount that is not a whole number of dinars from 1 to 2^53 - 1 (22023),
-- a school that is not the caller's (42501), an owner key that is none of the caller's (42501), a missing student
-- (P0002), a student marked deleted or no longer of the school (22023), and a fee already registered for the student
-- at the school (23505). The student's row is locked, so a move to another school cannot pass between the check and
-- the write.
CREATE OR REPLACE FUNCTION public.sefta_register_file_fee_v1(p_school_id text, p_student_id text, p_amount double precision,
                                                            p_investor_key text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_student text := coalesce(p_student_id, '');
  v_key text := coalesce(p_investor_key, '');
  v_data jsonb;
  v_ids text[];
  v_id text;
  v_path text;
  v_now timestamptz := now();
  v_now_text text;
  v_token text;
  v_doc jsonb;
BEGIN
  IF NOT sefta_private.caller_writes_file_fees() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الحسابات متاح لمدير النظام أو الحسابات فقط';
  END IF;
  IF sefta_private.trim_ws(v_school) = '' OR sefta_private.trim_ws(v_student) = ''
     OR p_amount IS NULL OR p_amount = 'NaN'::double precision OR p_amount < 1 OR p_amount > 9007199254740991
     OR p_amount <> trunc(p_amount) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات فتح الفايل غير صالحة';
  END IF;
  IF NOT sefta_private.is_super_admin() AND NOT (v_school = ANY (sefta_private.caller_school_ids())) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية تسجيل فتح فايل لهذه المدرسة';
  END IF;
  IF v_key <> '' AND NOT sefta_private.is_super_admin() AND NOT (v_key = ANY (sefta_private.caller_owner_keys())) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'مفتاح الحسابات لا يخص هذا الحساب';
  END IF;

  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'students' AND d.document_id = v_student
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF v_data IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'الطالب غير موجود. حدّث القائمة';
  END IF;
  IF v_data -> 'isDeleted' = 'true'::jsonb THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لا يمكن تسجيل فتح فايل لطالب محذوف';
  END IF;
  v_ids := ARRAY[sefta_private.trim_ws(sefta_private.file_fee_text(v_data -> 'schoolId')),
                 sefta_private.trim_ws(sefta_private.file_fee_text(v_data -> 'school_id')),
                 sefta_private.trim_ws(sefta_private.file_fee_text(v_data -> 'currentSchoolId'))];
  IF jsonb_typeof(v_data -> 'schoolIds') = 'array' THEN
    v_ids := v_ids || ARRAY(SELECT sefta_private.file_fee_text(e) FROM jsonb_array_elements(v_data -> 'schoolIds') e);
  END IF;
  IF NOT (v_school = ANY (v_ids)) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'مدرسة الطالب تغيّرت. حدّث القائمة';
  END IF;

  v_id := sefta_private.file_fee_record_id(v_school, v_student);
  v_path := 'sefta_file_opening_fees/' || v_id;
  v_now_text := sefta_private.iso_utc_text(v_now);
  v_token := translate(encode(extensions.gen_random_bytes(9), 'base64'), '+/', '-_');
  v_doc := jsonb_build_object(
    'schoolId', v_school,
    'studentId', v_student,
    'studentName', sefta_private.file_fee_text(v_data -> 'fullName'),
    'gradeName', sefta_private.file_fee_text(coalesce(nullif(v_data -> 'gradeName', 'null'::jsonb), v_data -> 'grade')),
    'sectionName', sefta_private.file_fee_text(coalesce(nullif(v_data -> 'sectionName', 'null'::jsonb), v_data -> 'section')),
    'amount', p_amount::bigint,
    'createdAt', v_now_text,
    'createdBy', coalesce(auth.uid()::text, ''),
    'investorKey', v_key,
    'recordToken', v_token);

  -- A row left soft-deleted under the path counts as absent, as everywhere in the document layer.
  DELETE FROM public.sefta_documents d
   WHERE d.path = v_path AND coalesce(d.data -> '_deleted', 'false'::jsonb) = 'true'::jsonb;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (v_path, 'sefta_file_opening_fees', v_id, v_doc, v_now)
  ON CONFLICT (path) DO NOTHING;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = '23505', MESSAGE = 'فتح الفايل مسجّل لهذا الطالب. استرجعه قبل تسجيل مبلغ جديد';
  END IF;
  RETURN v_doc || jsonb_build_object('_documentId', v_id);
END
$$;

-- Refunds a fee: deletes the record of the school and student only while its stored token is the one the caller
-- read, and answers whether a row was deleted (false: already refunded, or registered again since). The refund is
-- a hard delete; nothing of the record remains.
CREATE OR REPLACE FUNCTION public.sefta_refund_file_fee_v1(p_school_id text, p_student_id text, p_record_token text)
RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_student text := coalesce(p_student_id, '');
  v_token text := coalesce(p_record_token, '');
  v_path text;
BEGIN
  IF NOT sefta_private.caller_writes_file_fees() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الحسابات متاح لمدير النظام أو الحسابات فقط';
  END IF;
  IF v_school = '' OR v_student = '' OR v_token = '' THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'سجل غير صالح للاسترجاع';
  END IF;
  IF NOT sefta_private.is_super_admin() AND NOT (v_school = ANY (sefta_private.caller_school_ids())) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'لا تملك صلاحية استرجاع فتح فايل لهذه المدرسة';
  END IF;
  DELETE FROM public.sefta_documents d
   WHERE d.path = 'sefta_file_opening_fees/' || sefta_private.file_fee_record_id(v_school, v_student)
     AND d.data @> jsonb_build_object('recordToken', v_token)
  RETURNING d.path INTO v_path;
  RETURN v_path IS NOT NULL;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Nobody writes fee records directly: only the procedures (which run with the definer's rights) do.

DROP TRIGGER IF EXISTS sefta_documents_file_fees_insert ON public.sefta_documents;
CREATE TRIGGER sefta_documents_file_fees_insert BEFORE INSERT ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'sefta_file_opening_fees')
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('يُسجَّل فتح الفايل من نافذة فتح الفايل فقط');
DROP TRIGGER IF EXISTS sefta_documents_file_fees_change ON public.sefta_documents;
CREATE TRIGGER sefta_documents_file_fees_change BEFORE UPDATE OR DELETE ON public.sefta_documents
  FOR EACH ROW WHEN (OLD.collection_path = 'sefta_file_opening_fees')
  EXECUTE FUNCTION sefta_private.refuse_direct_writes('يُسجَّل فتح الفايل من نافذة فتح الفايل فقط');

-- ---------------------------------------------------------------------------------------------
-- Policies

DROP POLICY IF EXISTS sefta_file_fees_read ON public.sefta_documents;
CREATE POLICY sefta_file_fees_read ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
  USING (collection_path = 'sefta_file_opening_fees'
         AND (SELECT sefta_private.caller_role()) IN ('investor', 'founder')
         AND school_id = ANY ((SELECT sefta_private.caller_school_ids())::text[]));

-- ---------------------------------------------------------------------------------------------
-- Grants

REVOKE EXECUTE ON FUNCTION sefta_private.file_fee_text(jsonb), sefta_private.file_fee_record_id(text, text),
  sefta_private.caller_writes_file_fees()
  FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_register_file_fee_v1(text, text, double precision, text),
  public.sefta_refund_file_fee_v1(text, text, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_register_file_fee_v1(text, text, double precision, text),
  public.sefta_refund_file_fee_v1(text, text, text)
  TO authenticated, service_role;
