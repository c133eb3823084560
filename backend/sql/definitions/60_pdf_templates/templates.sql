-- School PDF templates: the procedure that registers and removes a school's template of a type, the guard that
-- keeps every other writer off the school's template entries, and the school members' read of their school
-- record (the producers of every school document read the entries from it).
--
-- A school record (collection "schools") names its templates in the map pdfTemplates:
--   pdfTemplates.<entry key> = {storage: "supabaseStorage", bucket: "school-pdf-templates-v1", objectPath,
--                               fileName, sizeBytes, version, updatedAt, updatedBy}
-- with the entry keys reportTemplate, receiptTemplate, receiptA5PortraitTemplate and receiptA5LandscapeTemplate.
-- Older records may hold an entry under a flat top-level key "pdfTemplates.<entry key>"; readers fall back to it
-- when the map has none, so a change of the entry removes the flat key too (it would otherwise come back).

-- The entry key of a template type; null for anything that is not one of the four types.
CREATE OR REPLACE FUNCTION sefta_private.pdf_template_entry_key(p_type text) RETURNS text
LANGUAGE sql IMMUTABLE SET search_path = '' AS $$
  SELECT CASE p_type
           WHEN 'report' THEN 'reportTemplate'
           WHEN 'receipt' THEN 'receiptTemplate'
           WHEN 'receiptA5Portrait' THEN 'receiptA5PortraitTemplate'
           WHEN 'receiptA5Landscape' THEN 'receiptA5LandscapeTemplate'
         END
$$;

-- Registers (object path, file name and size given) or removes (all three null) the school's template of a type.
-- Only the system administrator may call it. A registration names an object that exists in the template bucket
-- under "<school>/<type>/<file>.pdf" of this very school and type. Answers the entry that was replaced or
-- removed, or null when there was none.
CREATE OR REPLACE FUNCTION public.sefta_set_pdf_template_v1(p_school_id text, p_type text, p_object_path text,
                                                            p_file_name text, p_size_bytes integer)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := sefta_private.trim_ws(p_school_id);
  v_key text := sefta_private.pdf_template_entry_key(p_type);
  v_name text := sefta_private.trim_ws(p_file_name);
  v_data jsonb;
  v_previous jsonb;
  v_entry jsonb;
  v_stored_size text;
  v_now text := sefta_private.iso_utc_text(clock_timestamp());
BEGIN
  IF NOT sefta_private.is_super_admin() THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'إدارة قوالب PDF للمدير العام فقط';
  END IF;
  IF v_school IS NULL OR v_school = '' OR v_school <> p_school_id OR position('/' IN v_school) > 0 THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'رقم المدرسة غير صالح';
  END IF;
  IF v_key IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'نوع القالب غير معروف';
  END IF;

  SELECT d.data INTO v_data FROM public.sefta_documents d
   WHERE d.collection_path = 'schools' AND d.document_id = v_school
     AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb
   FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION USING ERRCODE = 'P0002', MESSAGE = 'المدرسة غير موجودة';
  END IF;

  IF p_object_path IS NULL AND p_file_name IS NULL AND p_size_bytes IS NULL THEN
    v_entry := NULL;
  ELSIF p_object_path IS NULL OR p_file_name IS NULL OR p_size_bytes IS NULL THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'بيانات القالب ناقصة';
  ELSE
    IF NOT sefta_private.is_template_object_path(p_object_path)
       OR NOT starts_with(p_object_path, v_school || '/' || p_type || '/') THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'مسار ملف القالب غير صالح';
    END IF;
    IF v_name = '' OR length(v_name) > 255 OR v_name ~ '[[:cntrl:]]' THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'اسم ملف القالب غير صالح';
    END IF;
    IF p_size_bytes < 5 OR p_size_bytes > 26214400 THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حجم ملف القالب غير صالح';
    END IF;
    SELECT o.metadata ->> 'size' INTO v_stored_size FROM storage.objects o
     WHERE o.bucket_id = 'school-pdf-templates-v1' AND o.name = p_object_path;
    IF NOT FOUND THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'ملف القالب غير موجود في التخزين';
    END IF;
    IF v_stored_size IS NOT NULL AND v_stored_size <> p_size_bytes::text THEN
      RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'حجم ملف القالب لا يطابق الملف المرفوع';
    END IF;
    v_entry := jsonb_build_object('storage', 'supabaseStorage', 'bucket', 'school-pdf-templates-v1',
                                  'objectPath', p_object_path, 'fileName', v_name, 'sizeBytes', p_size_bytes,
                                  'version', (floor(extract(epoch FROM clock_timestamp()) * 1000000))::bigint::text,
                                  'updatedAt', v_now, 'updatedBy', auth.uid()::text);
  END IF;

  v_previous := CASE WHEN jsonb_typeof(v_data -> 'pdfTemplates') = 'object' AND (v_data -> 'pdfTemplates') ? v_key
                     THEN v_data -> 'pdfTemplates' -> v_key
                     ELSE v_data -> ('pdfTemplates.' || v_key) END;

  v_data := (v_data - ('pdfTemplates.' || v_key))
            || jsonb_build_object('pdfTemplates',
                 CASE WHEN v_entry IS NULL
                      THEN (CASE WHEN jsonb_typeof(v_data -> 'pdfTemplates') = 'object' THEN v_data -> 'pdfTemplates' ELSE '{}'::jsonb END) - v_key
                      ELSE (CASE WHEN jsonb_typeof(v_data -> 'pdfTemplates') = 'object' THEN v_data -> 'pdfTemplates' ELSE '{}'::jsonb END)
                           || jsonb_build_object(v_key, v_entry) END,
                 'updatedAt', v_now);

  PERFORM set_config('sefta.pdf_template_write', 'on', true);
  UPDATE public.sefta_documents d SET data = v_data, updated_at = clock_timestamp()
   WHERE d.collection_path = 'schools' AND d.document_id = v_school;
  PERFORM set_config('sefta.pdf_template_write', 'off', true);

  RETURN CASE WHEN jsonb_typeof(v_previous) = 'object' THEN v_previous ELSE NULL END;
END
$$;

-- Nobody but the procedure above changes a school's template entries (the system administrator's direct writes
-- included: an entry must name an object of its own school and type); the server's own key still may.
CREATE OR REPLACE FUNCTION sefta_private.guard_school_pdf_templates() RETURNS trigger
LANGUAGE plpgsql SET search_path = '' AS $$
DECLARE
  v_old jsonb := CASE WHEN TG_OP = 'UPDATE' AND jsonb_typeof(OLD.data) = 'object' THEN OLD.data ELSE '{}'::jsonb END;
  v_new jsonb := CASE WHEN jsonb_typeof(NEW.data) = 'object' THEN NEW.data ELSE '{}'::jsonb END;
BEGIN
  IF NEW.collection_path <> 'schools' OR current_setting('sefta.pdf_template_write', true) = 'on'
     OR current_user NOT IN ('authenticated', 'anon') THEN
    RETURN NEW;
  END IF;
  -- An empty or missing map is no entry at all (a new school may carry an empty map).
  IF (CASE WHEN jsonb_typeof(v_new -> 'pdfTemplates') = 'object' AND v_new -> 'pdfTemplates' <> '{}'::jsonb
           THEN v_new -> 'pdfTemplates' END)
     IS DISTINCT FROM
     (CASE WHEN jsonb_typeof(v_old -> 'pdfTemplates') = 'object' AND v_old -> 'pdfTemplates' <> '{}'::jsonb
           THEN v_old -> 'pdfTemplates' END)
     OR EXISTS (SELECT 1 FROM jsonb_object_keys(v_new) k WHERE k LIKE 'pdfTemplates.%'
                  AND (v_new -> k) IS DISTINCT FROM (v_old -> k))
     OR EXISTS (SELECT 1 FROM jsonb_object_keys(v_old) k WHERE k LIKE 'pdfTemplates.%' AND NOT v_new ? k) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'قوالب PDF تتغير عبر إجراء القوالب فقط';
  END IF;
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS sefta_schools_pdf_templates_guard ON public.sefta_documents;
CREATE TRIGGER sefta_schools_pdf_templates_guard BEFORE INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'schools') EXECUTE FUNCTION sefta_private.guard_school_pdf_templates();

-- The members of a school (every active account whose profile names it) read its record: the template entries,
-- the name and the settings every school document is printed with. The system administrator reads all (10_documents).
DROP POLICY IF EXISTS sefta_schools_read_members ON public.sefta_documents;
CREATE POLICY sefta_schools_read_members ON public.sefta_documents AS PERMISSIVE FOR SELECT TO authenticated
-- The caller's schools are read once per statement, not once per row.
  USING (collection_path = 'schools' AND document_id <> ''
         AND document_id = ANY ((SELECT sefta_private.caller_school_ids())::text[]));

REVOKE EXECUTE ON FUNCTION sefta_private.pdf_template_entry_key(text), sefta_private.guard_school_pdf_templates(),
  public.sefta_set_pdf_template_v1(text, text, text, text, integer) FROM PUBLIC, anon, authenticated;
GRANT EXECUTE ON FUNCTION sefta_private.pdf_template_entry_key(text) TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION public.sefta_set_pdf_template_v1(text, text, text, text, integer) TO authenticated, service_role;
