-- The school's Instagram invitation to its students: due once per student after each time the school switches it
-- on (instagramEnabled false or absent, then true, in school_runtime_settings), and only while the stored link is an
-- HTTPS address of the Instagram site.
--
-- Rounds:  a trigger notes the moment the setting turns on (sefta_private.instagram_rounds); switching it off and
--          on again starts a new round, so the invitation is due again for every student.
-- Asking:  sefta_instagram_prompt_v2 is asked by an active student for their own school. It answers
--          {instagramUrl, instagramText} when the invitation is due, records that the student has now been shown
--          it, and answers null otherwise. Every other caller is refused.

CREATE OR REPLACE FUNCTION sefta_private.instagram_round_note() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = '' AS $$
BEGIN
  IF NEW.data -> 'instagramEnabled' = 'true'::jsonb
     AND (TG_OP = 'INSERT' OR OLD.data -> 'instagramEnabled' IS DISTINCT FROM 'true'::jsonb) THEN
    INSERT INTO sefta_private.instagram_rounds AS r (school_id, started_at) VALUES (NEW.document_id, clock_timestamp())
    ON CONFLICT (school_id) DO UPDATE SET started_at = EXCLUDED.started_at;
  END IF;
  RETURN NEW;
END
$$;

CREATE OR REPLACE FUNCTION public.sefta_instagram_prompt_v2(p_school_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = '' AS $$
DECLARE
  v_school text := coalesce(p_school_id, '');
  v_uid uuid := auth.uid();
  v_settings jsonb;
  v_url text;
  v_round text;
BEGIN
  IF NOT sefta_private.runtime_school_id_ok(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'لم تُحدد المدرسة';
  END IF;
  IF v_uid IS NULL OR NOT sefta_private.caller_is_active() OR sefta_private.caller_role() <> 'student'
     OR sefta_private.caller_is_hidden_student() OR NOT sefta_private.in_caller_schools(v_school) THEN
    RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'رسالة إنستغرام لطلاب المدرسة فقط';
  END IF;
  SELECT d.data INTO v_settings FROM public.sefta_documents d
   WHERE d.path = 'school_runtime_settings/' || v_school AND coalesce(d.data -> '_deleted', 'false'::jsonb) <> 'true'::jsonb;
  IF v_settings IS NULL OR v_settings -> 'instagramEnabled' IS DISTINCT FROM 'true'::jsonb
     OR jsonb_typeof(v_settings -> 'instagramUrl') IS DISTINCT FROM 'string' THEN
    RETURN NULL;
  END IF;
  v_url := v_settings ->> 'instagramUrl';
  IF v_url !~* '^https://(www\.)?instagram\.com(/[^[:space:]]*)?$' THEN
    RETURN NULL;
  END IF;
  -- A school switched on before rounds were noted has the one round "initial".
  v_round := coalesce((SELECT sefta_private.iso_utc_text(r.started_at) FROM sefta_private.instagram_rounds r WHERE r.school_id = v_school),
                      'initial');
  IF EXISTS (SELECT 1 FROM sefta_private.instagram_prompts_seen s
              WHERE s.school_id = v_school AND s.user_id = v_uid AND s.round = v_round) THEN
    RETURN NULL;
  END IF;
  INSERT INTO sefta_private.instagram_prompts_seen AS s (school_id, user_id, round, seen_at)
  VALUES (v_school, v_uid, v_round, clock_timestamp())
  ON CONFLICT (school_id, user_id) DO UPDATE SET round = EXCLUDED.round, seen_at = EXCLUDED.seen_at;
  RETURN jsonb_strip_nulls(jsonb_build_object('instagramUrl', v_url,
                                              'instagramText', CASE WHEN jsonb_typeof(v_settings -> 'instagramText') = 'string'
                                                                    THEN v_settings -> 'instagramText' END));
END
$$;

REVOKE EXECUTE ON FUNCTION sefta_private.instagram_round_note() FROM PUBLIC, anon, authenticated;
REVOKE EXECUTE ON FUNCTION public.sefta_instagram_prompt_v2(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.sefta_instagram_prompt_v2(text) TO authenticated, service_role;

DROP TRIGGER IF EXISTS sefta_instagram_round ON public.sefta_documents;
CREATE TRIGGER sefta_instagram_round AFTER INSERT OR UPDATE ON public.sefta_documents
  FOR EACH ROW WHEN (NEW.collection_path = 'school_runtime_settings')
  EXECUTE FUNCTION sefta_private.instagram_round_note();
