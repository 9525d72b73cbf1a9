// The captions and fields of the certificate sections, in the order the parcel
// forms and the parcel detail show them.

export type FieldControl = 'text' | 'area' | 'date' | 'lines' | 'share' | 'files';

export interface SectionField {
	caption: string;
	/** Key in the form state. */
	form: string;
	/** Key in the right holder's row view. */
	view: string;
	control: FieldControl;
	/** Shown without the red asterisk. */
	optional?: boolean;
}

const field = (caption: string, form: string, view: string, control: FieldControl = 'text', optional = false): SectionField => ({
	caption,
	form,
	view,
	control,
	optional
});

export const LQZ_SECTION: SectionField[] = [
	field('权证号', 'inputLqzQzh', 'lqzQzh'),
	field('宗地号', 'inputLqzZdh', 'lqzZdh'),
	field('面积', 'inputLqzMj', 'lqzMj', 'area'),
	field('林地所有权权利人', 'inputLqzLdSuoYouQuan', 'lqzLdSuoYouQuan'),
	field('森林或林木所有权权利人', 'inputLqzLmSuoYouQuan', 'lqzLmSuoYouQuan'),
	field('森林或林木使用权权利人', 'inputLqzLmShiYongQuan', 'lqzLmShiYongQuan'),
	field('林地使用权权利人', 'inputLqzLdShiYongQuan', 'lqzLdShiYongQuan'),
	field('坐落', 'inputLqzZl', 'lqzZl'),
	field('小地名', 'inputLqzXdm', 'lqzXdm'),
	field('终止日期', 'inputLqzZzrq', 'lqzZzrq', 'date'),
	field('四至-东', 'inputLqzSzD', 'lqzSzD'),
	field('四至-南', 'inputLqzSzN', 'lqzSzN'),
	field('四至-西', 'inputLqzSzX', 'lqzSzX'),
	field('四至-北', 'inputLqzSzB', 'lqzSzB'),
	field('注记', 'inputLqzZj', 'lqzZj', 'lines', true),
	field('证明材料', 'inputLqzZmcl', 'lqzZmcl', 'files')
];

export const BDC_SECTION: SectionField[] = [
	field('不动产单元代码', 'inputBdcDydm', 'bdcDydm'),
	field('宗地代码', 'inputBdcZddm', 'bdcZddm'),
	field('面积', 'inputBdcMj', 'bdcMj', 'area'),
	field('所有权人', 'inputBdcSuoYouQuan', 'bdcSuoYouQuan'),
	field('使用权人', 'inputBdcShiYongQuan', 'bdcShiYongQuan'),
	field('坐落', 'inputBdcZl', 'bdcZl'),
	field('小地名', 'inputBdcXdm', 'bdcXdm'),
	field('终止日期', 'inputBdcZzrq', 'bdcZzrq', 'date'),
	field('宗地四至-东', 'inputBdcZdSzD', 'bdcZdSzD'),
	field('宗地四至-南', 'inputBdcZdSzN', 'bdcZdSzN'),
	field('宗地四至-西', 'inputBdcZdSzX', 'bdcZdSzX'),
	field('宗地四至-北', 'inputBdcZdSzB', 'bdcZdSzB'),
	field('共有情况', 'inputBdcGyqk', 'bdcGyqk', 'share'),
	field('备注说明', 'inputBdcBzsm', 'bdcBzsm', 'lines', true),
	field('证明材料', 'inputBdcZmcl', 'bdcZmcl', 'files')
];

/** The unit key that goes with a section's area. */
export const AREA_UNIT = { inputLqzMj: 'inputLqzMjUnit', inputBdcMj: 'inputBdcMjUnit', lqzMj: 'lqzMjUnit', bdcMj: 'bdcMjUnit' } as Record<
	string,
	string
>;

export const AREA_UNITS = ['亩', '公顷'];
export const SHARE_CHOICES = ['单独所有', '共有'];

const shown = (value: unknown) => (value === undefined || value === null ? '' : String(value));

/** An area and its unit joined by a blank; either alone when the other is missing. */
export const areaText = (area: unknown, unit: unknown): string => [shown(area), shown(unit)].filter((part) => part !== '').join(' ');

/** Any stored value as the detail shows it: absent values empty. */
export const valueText = shown;
