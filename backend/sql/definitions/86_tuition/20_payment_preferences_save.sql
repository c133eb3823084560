-- A school's payment preferences (sefta_account_payment_preferences/<school id>: the file-opening fee and the fixed
-- payment amounts), saved by a form that read them earlier (sefta_payment_preferences_save_v1): per key, the value
-- saved and the value read (as stored: null when the map did not hold it), judged like every save of a record read
-- earlier (10_documents/50_saves_of_a_read_copy.sql).
--
-- Who:      the school's accounts department (not founders) and the system administrator, as the direct writes
--           allow (caller_manages_tuition_of).
-- Keys:     fileOpeningFee (a whole amount above 0), fixedPaymentAmounts (at most 30 such amounts, none twice).
-- Refused:  a key changed since it was read (40001 "تغيّرت قيم الدفع منذ فتحها، أعد التحميل"), nothing stored.
-- Writes:   the keys changed; a key the map never held takes its default (50000; 50000, 100000, 150000, 200000),
--           so the stored map always holds both; schoolId, updatedAt and updatedBy are the server's.
-- Answers:  {written}: false when the map already held every value sent.

CREATE OR REPLACE FUNCTION public.sefta_payment_preferences_save_v1(p_school_id text, p_changes jsonb, p_read jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_path text;
  v_stored jsonb;
  v_patch jsonb;
  v_doc jsonb;
  v_defaults constant jsonb := '{"fileOpeningFee": 50000, "fixedPaymentAmounts": [50000, 100000, 150000, 200000]}';
  v_invalid constant text := 'أدخل مبالغ صحيحة موجبة، بحد أقصى 30 قيمة دون تكرار';
BEGIN
  IF v_school = '' OR v_school <> sefta_private.trim_ws(v_school) OR strpos(v_school, '/') > 0 OR length(v_school) > 200 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اختر المدرسة أولاً';
  END IF;
  IF NOT sefta_private.caller_manages_tuition_of(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'تعديل الحسابات متاح لمدير النظام أو الحسابات فقط';
  END IF;
  PERFORM sefta_private.require_read_copy_shape(p_changes, p_read, ARRAY['fileOpeningFee', 'fixedPaymentAmounts'], v_invalid);
  -- The values sent, judged on their own before anything is read.
  IF NOT sefta_private.payment_preferences_valid(v_school, v_defaults || p_changes || jsonb_build_object('schoolId', v_school)) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = v_invalid;
  END IF;

  v_path := 'sefta_account_payment_preferences/' || v_school;
  -- The school may have no preferences yet: a row lock alone would lock nothing.
  PERFORM pg_advisory_xact_lock(hashtextextended(v_path, 0));
  SELECT d.data INTO v_stored FROM public.sefta_documents d WHERE d.path = v_path FOR UPDATE;
  IF v_stored IS NULL OR jsonb_typeof(v_stored) <> 'object' OR v_stored -> '_deleted' = 'true'::jsonb THEN
    v_stored := NULL;
  END IF;
  v_patch := sefta_private.read_copy_patch(coalesce(v_stored, '{}'::jsonb), p_changes, p_read,
                                           'تغيّرت قيم الدفع منذ فتحها، أعد التحميل');
  IF v_patch = '{}'::jsonb THEN
    RETURN jsonb_build_object('written', false);
  END IF;

  -- The stored keys the save leaves alone stay, each only while it is sound on its own (a key an older writer left
  -- unreadable is read as its default by every reader, so it is stored as that).
  v_doc := v_defaults
           || (SELECT coalesce(jsonb_object_agg(e.key, e.value), '{}'::jsonb) FROM jsonb_each(coalesce(v_stored, '{}'::jsonb)) AS e
                WHERE left(e.key, 1) <> '_'
                  AND (e.key NOT IN ('fileOpeningFee', 'fixedPaymentAmounts')
                       OR sefta_private.payment_preferences_valid(v_school, v_defaults || jsonb_build_object(e.key, e.value, 'schoolId', v_school))))
           || v_patch
           || jsonb_build_object('schoolId', v_school, 'updatedAt', sefta_private.iso_utc_text(clock_timestamp()),
                                 'updatedBy', auth.uid()::text);
  IF NOT sefta_private.payment_preferences_valid(v_school, v_doc) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = v_invalid;
  END IF;
  INSERT INTO public.sefta_documents (path, collection_path, document_id, data, updated_at)
  VALUES (v_path, 'sefta_account_payment_preferences', v_school, v_doc, clock_timestamp())
  ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data, updated_at = EXCLUDED.updated_at;
  RETURN jsonb_build_object('written', true);
END
$$;

REVOKE EXECUTE ON FUNCTION public.sefta_payment_preferences_save_v1(text, jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_payment_preferences_save_v1(text, jsonb, jsonb) TO authenticated, service_role;
